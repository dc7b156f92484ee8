// Native object behind one Java camera-desktop helper: keeps the connection to
// the camera-desktop service and carries commands and surfaces both ways.
#pragma once
#include <jni.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <android/hardware/graphics/bufferqueue/1.0/IGraphicBufferProducer.h>
#include <zevorana/hardware/camera/desktop/1.0/ICameraDesktopCallback.h>
#include <zevorana/hardware/camera/desktop/2.0/ICameraDesktop.h>

namespace camera_desktop_jni_helper {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using HGraphicBufferProducer = ::android::hardware::graphics::bufferqueue::V1_0::IGraphicBufferProducer;
namespace V1_0 = ::zevorana::hardware::camera::desktop::V1_0;
namespace V2_0 = ::zevorana::hardware::camera::desktop::V2_0;
using ClientType = V2_0::ClientType;

class ZevCameraDesktopJniHelper;

// Registered with the service for one client type and linked to its death.
// Reaches its helper only while the helper lives: the helper detaches itself
// before it goes away, and detaching waits for the calls already running.
class CamDesktopCallback : public V1_0::ICameraDesktopCallback, public hidl_death_recipient {
 public:
  explicit CamDesktopCallback(ZevCameraDesktopJniHelper* helper);

  Return<void> onCommand(const hidl_string& command, onCommand_cb resultCallback) override;
  void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override;

  // Runs the reconnect loop on a detached thread.
  void startReconnect();
  // Cuts the link to the helper and waits until no call uses it any more.
  void detachHelper();

 private:
  // The helper, counted as in use until leave(); null once detached.
  ZevCameraDesktopJniHelper* enter();
  void leave();
  // Sleeps `ms` milliseconds unless the helper is detached first; true when
  // the helper is still there.
  bool pause(int ms);
  void reconnectLoop();

  std::mutex mLock;
  std::condition_variable mChanged;
  ZevCameraDesktopJniHelper* mHelper;  // guarded by mLock
  int mUsers = 0;                      // guarded by mLock
};

class ZevCameraDesktopJniHelper {
 public:
  ZevCameraDesktopJniHelper(JNIEnv* env, jobject javaObject, ClientType clientType);
  virtual ~ZevCameraDesktopJniHelper();
  ZevCameraDesktopJniHelper(const ZevCameraDesktopJniHelper&) = delete;
  ZevCameraDesktopJniHelper& operator=(const ZevCameraDesktopJniHelper&) = delete;

  std::string setCommandTo(const std::string& command, ClientType type);
  void setSurface(ClientType type, const sp<HGraphicBufferProducer>& producer);
  sp<HGraphicBufferProducer> getSurface(ClientType type);
  std::string handleCommand(const std::string& command);
  void handleDeathNotification();
  // One attempt of the reconnect loop.
  bool reconnect();

 private:
  bool connectToServiceLocked();
  void disconnectFromServiceLocked();
  // The connected service, connecting first when needed; logs "%s: Service
  // not available" with `caller` and answers null when it is missing. The
  // service lock is not held during the call that follows, so a service
  // that calls back into this process while it answers cannot deadlock it.
  sp<V2_0::ICameraDesktop> connectedService(const char* caller);

  std::mutex mServiceLock;
  sp<V2_0::ICameraDesktop> mService;
  sp<CamDesktopCallback> mCallback;
  jobject mJavaObject;
  std::mutex mJavaCallbackLock;
  jmethodID mJavaCallbackMethod;
  ClientType mClientType;
};

}  // namespace camera_desktop_jni_helper
