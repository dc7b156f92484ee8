// Links one Java helper object with the camera-desktop service. Calls from Java pass through
// connectedService, which connects on demand, while commands from the service enter at
// CamDesktopCallback and reach the Java method through handleCommand. The callback object counts
// the calls that are using the helper, so the destructor can cut the link and wait for them to
// finish. When the service dies, the connection is dropped and a detached thread makes a few
// attempts to restore it.
#define LOG_TAG "ZevCameraDesktopJniHelper"
#include "ZevCameraDesktopJniHelper.h"

#include <log/log.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "JniEnv.h"
#include "JniStrings.h"

namespace camera_desktop_jni_helper {
namespace {

constexpr int kLocalFrameCapacity = 256;
constexpr int kReconnectAttempts = 3;
constexpr int kReconnectPauseMs = 500;
constexpr char kCallbackName[] = "handleJniCallback";
// One String in, one String out. Name and signature must match the Java method exactly, or the
// constructor's lookup fails.
constexpr char kCallbackSignature[] = "(Ljava/lang/String;)Ljava/lang/String;";

// Logs a failed service call; the death notice, not this, drops the service.
template <typename T>
void LogTransportFailure(const Return<T>& ret, const char* caller) {
  if (!ret.isOk()) {
    ALOGE("%s: Failed during binder call, isDead %d", caller, ret.isDeadObject() ? 1 : 0);
  }
}

}  // namespace

// ---- CamDesktopCallback ----------------------------------------------------

CamDesktopCallback::CamDesktopCallback(ZevCameraDesktopJniHelper* helper) : mHelper(helper) {}

ZevCameraDesktopJniHelper* CamDesktopCallback::enter() {
  std::lock_guard<std::mutex> guard(mLock);
  // Counted only when a helper is returned, so leave() must be called after a non-null result and
  // not after null.
  if (mHelper != nullptr) ++mUsers;
  return mHelper;
}

void CamDesktopCallback::leave() {
  std::lock_guard<std::mutex> guard(mLock);
  if (--mUsers == 0) mChanged.notify_all();
}

void CamDesktopCallback::detachHelper() {
  std::unique_lock<std::mutex> lock(mLock);
  mHelper = nullptr;
  // Wakes a reconnect loop sleeping in pause(), which then ends at once.
  mChanged.notify_all();
  // The wait gives up mLock so leave() can run, and with mHelper null the count cannot rise again.
  // A thread between enter() and leave() must not get here, as it would wait for itself.
  mChanged.wait(lock, [this] { return mUsers == 0; });
}

bool CamDesktopCallback::pause(int ms) {
  std::unique_lock<std::mutex> lock(mLock);
  mChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mHelper == nullptr; });
  return mHelper != nullptr;
}

Return<void> CamDesktopCallback::onCommand(const hidl_string& command, onCommand_cb resultCallback) {
  std::string reply;
  if (ZevCameraDesktopJniHelper* helper = enter()) {
    reply = helper->handleCommand(std::string(command.c_str(), command.size()));
    leave();
  }
  // Runs even without a helper, because the service is waiting for an answer; it is then empty.
  resultCallback(hidl_string(reply.data(), reply.size()));
  return {};
}

void CamDesktopCallback::serviceDied(uint64_t /*cookie*/, const wp<::android::hidl::base::V1_0::IBase>& /*who*/) {
  ALOGD("Service death, disconnect");
  if (ZevCameraDesktopJniHelper* helper = enter()) {
    helper->handleDeathNotification();
    leave();
  }
}

void CamDesktopCallback::startReconnect() {
  // The thread may outlive the helper, so it holds its own strong reference to this object.
  sp<CamDesktopCallback> self(this);
  try {
    std::thread([self] { self->reconnectLoop(); }).detach();
  } catch (const std::system_error& e) {
    ALOGE("%s: cannot start reconnect thread: %s", "startReconnect", e.what());
  }
}

void CamDesktopCallback::reconnectLoop() {
  for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
    // Each attempt follows a 500 ms pause, so three attempts take at least 1.5 seconds. After
    // that, the next call from Java connects on demand.
    if (!pause(kReconnectPauseMs)) return;
    // Entered anew for each attempt and not held while pausing, so a destructor never has to sit
    // out the pause.
    ZevCameraDesktopJniHelper* helper = enter();
    if (helper == nullptr) return;
    const bool connected = helper->reconnect();
    leave();
    if (connected) return;
  }
}

// ---- ZevCameraDesktopJniHelper ---------------------------------------------

ZevCameraDesktopJniHelper::ZevCameraDesktopJniHelper(JNIEnv* env, jobject javaObject, ClientType clientType)
    : mService(nullptr),
      mCallback(new CamDesktopCallback(this)),
      mJavaObject(nullptr),
      mJavaCallbackMethod(nullptr),
      mClientType(clientType) {
  ALOGD("Calling %s", "ZevCameraDesktopJniHelper");
  // The reference passed in is valid only during the native call, while callbacks need the object
  // until the destructor runs.
  mJavaObject = env->NewGlobalRef(javaObject);
  jclass clazz = env->GetObjectClass(javaObject);
  if (clazz == nullptr) {
    env->ExceptionClear();
    ALOGE("Unable to get class");
    return;
  }
  mJavaCallbackMethod = env->GetMethodID(clazz, kCallbackName, kCallbackSignature);
  env->DeleteLocalRef(clazz);
  if (mJavaCallbackMethod == nullptr) {
    // A failed lookup leaves a Java exception pending, which would otherwise surface in the
    // caller.
    env->ExceptionClear();
    ALOGE("Unable to find method");
    return;
  }
  // Comes after the method lookup because the service may send a command as soon as the callback
  // is registered.
  connectToServiceLocked();
}

ZevCameraDesktopJniHelper::~ZevCameraDesktopJniHelper() {
  ALOGD("Calling %s", "~ZevCameraDesktopJniHelper");
  // First make sure no service callback, death notice or reconnect attempt
  // can reach this helper; then unregister, then drop the Java side.
  mCallback->detachHelper();
  std::lock_guard<std::mutex> serviceGuard(mServiceLock);
  disconnectFromServiceLocked();
  {
    std::lock_guard<std::mutex> callbackGuard(mJavaCallbackLock);
    mJavaCallbackMethod = nullptr;
  }
  JniEnv jni(kLocalFrameCapacity);
  if (JNIEnv* env = jni.getJNIEnv()) {
    if (mJavaObject != nullptr) env->DeleteGlobalRef(mJavaObject);
  } else {
    ALOGW("%s: leaking JNI object references", "~ZevCameraDesktopJniHelper");
  }
  ALOGD("Calling %s done", "~ZevCameraDesktopJniHelper");
}

bool ZevCameraDesktopJniHelper::connectToServiceLocked() {
  // An existing connection is kept, so the callback is not registered twice.
  if (mService != nullptr) return true;
  ALOGD("Trying to get service");
  mService = V2_0::ICameraDesktop::tryGetService("default", false);
  if (mService != nullptr) {
    // Neither result matters: a failure here shows up on the next call.
    mService->registerClientCallback(mClientType, mCallback).isOk();
    mService->linkToDeath(mCallback, 0).isOk();
  }
  ALOGD("Got service for camera desktop %p", mService.get());
  return mService != nullptr;
}

void ZevCameraDesktopJniHelper::disconnectFromServiceLocked() {
  if (mService != nullptr) {
    // isOk() is called for its side effect: HIDL aborts the process when a failed result is
    // dropped unchecked.
    mService->registerClientCallback(mClientType, nullptr).isOk();
    mService->unlinkToDeath(mCallback).isOk();
  }
  mService = nullptr;
}

sp<V2_0::ICameraDesktop> ZevCameraDesktopJniHelper::connectedService(const char* caller) {
  std::lock_guard<std::mutex> guard(mServiceLock);
  if (!connectToServiceLocked()) {
    ALOGE("%s: Service not available", caller);
    return nullptr;
  }
  // The caller gets its own strong reference, so a death notice that clears mService cannot pull
  // the proxy away during a call.
  return mService;
}

std::string ZevCameraDesktopJniHelper::setCommandTo(const std::string& command, ClientType type) {
  std::string reply;
  if (sp<V2_0::ICameraDesktop> service = connectedService("setCommandTo")) {
    // HIDL runs the lambda before this call returns, so capturing reply by reference is valid. If
    // the call fails, reply stays empty.
    auto ret = service->sendClientCommand(
        type, hidl_string(command.data(), command.size()),
        [&reply](const hidl_string& answer) { reply.assign(answer.c_str(), answer.size()); });
    LogTransportFailure(ret, "setCommandTo");
  }
  return reply;
}

void ZevCameraDesktopJniHelper::setSurface(ClientType type, const sp<HGraphicBufferProducer>& producer) {
  if (sp<V2_0::ICameraDesktop> service = connectedService("setSurface")) {
    LogTransportFailure(service->setClientSurface(type, producer), "setSurface");
  }
}

sp<HGraphicBufferProducer> ZevCameraDesktopJniHelper::getSurface(ClientType type) {
  sp<V2_0::ICameraDesktop> service = connectedService("getSurface");
  if (service == nullptr) return nullptr;
  Return<sp<HGraphicBufferProducer>> ret = service->getClientSurface(type);
  // Must be checked before the conversion below, since reading the value of a failed result
  // aborts.
  if (!ret.isOk()) return nullptr;
  return ret;
}

std::string ZevCameraDesktopJniHelper::handleCommand(const std::string& command) {
  jmethodID method;
  {
    std::lock_guard<std::mutex> guard(mJavaCallbackLock);
    method = mJavaCallbackMethod;
  }
  if (method == nullptr) return {};
  // Java runs without any of this helper's locks held: the handler may send
  // a command of its own. The callback object keeps this helper alive.
  JniEnv jni(kLocalFrameCapacity);
  JNIEnv* env = jni.getJNIEnv();
  if (env == nullptr) return {};
  // text and answer are local references in the frame opened by jni, so each return path frees
  // them.
  jstring text = NewJavaString(env, command);
  if (text == nullptr) {
    env->ExceptionClear();
    ALOGE("%s: cannot create notify string", "handleCommand");
    return {};
  }
  jobject answer = env->CallObjectMethod(mJavaObject, method, text);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    ALOGE("%s: Java callback threw an exception", "handleCommand");
    return {};
  }
  // A null answer from Java becomes an empty reply.
  return JavaStringToUtf8(env, static_cast<jstring>(answer));
}

void ZevCameraDesktopJniHelper::handleDeathNotification() {
  std::lock_guard<std::mutex> guard(mServiceLock);
  mService = nullptr;
  // Handed to another thread because the loop sleeps and its reconnect() takes mServiceLock, which
  // is held here.
  mCallback->startReconnect();
}

bool ZevCameraDesktopJniHelper::reconnect() {
  std::lock_guard<std::mutex> guard(mServiceLock);
  // Also true when a call from Java has restored the connection in the meantime, which ends the
  // loop.
  return connectToServiceLocked();
}

}  // namespace camera_desktop_jni_helper
