// Load hook and natives of the Java camera-desktop helper classes.
#define LOG_TAG "ZevCameraDesktopJni"
#include <jni.h>
#include <log/log.h>

#include <android/native_window.h>
#include <android/native_window_jni.h>
#include <android_runtime/android_view_Surface.h>
#include <gui/H2BGraphicBufferProducer.h>
#include <gui/Surface.h>
#include <gui/TWGraphicBufferProducer.h>

#include <cstdint>
#include <string>

#include "JniEnv.h"
#include "JniStrings.h"
#include "ZevCameraDesktopJniHelper.h"

using android::sp;
using camera_desktop_jni_helper::ClientType;
using camera_desktop_jni_helper::HGraphicBufferProducer;
using camera_desktop_jni_helper::JavaStringToUtf8;
using camera_desktop_jni_helper::NewJavaString;
using camera_desktop_jni_helper::ZevCameraDesktopJniHelper;

namespace {

// The first-version class talks as these client types.
constexpr jint kV1ClientType = 0;
// Used only for commands. The same class creates its helper and sets its output surface as
// kV1ClientType.
constexpr jint kV1CommandClientType = 2;

// The inner cast keeps the low eight bits of the Java int, so 2 stays 2 and 258 also becomes 2.
ClientType ToClientType(jint clientType) { return static_cast<ClientType>(static_cast<uint8_t>(clientType)); }

// The helper behind a handle; logs and answers null for handle 0.
ZevCameraDesktopJniHelper* FromHandle(jlong handle, const char* caller) {
  // Handle 0 is logged and still falls through to the cast, which yields the null pointer callers
  // test for. Other values are taken as they are, so they must come from Init and not have been
  // released.
  if (handle == 0) ALOGE("%s: null helper handle", caller);
  return reinterpret_cast<ZevCameraDesktopJniHelper*>(static_cast<intptr_t>(handle));
}

// The producer to hand to the service for a Java Surface; null when the
// object is not a Surface backed by a buffer producer.
sp<HGraphicBufferProducer> ProducerOf(JNIEnv* env, jobject surface) {
  // A null Surface is not logged as an error. The null producer travels on through SetSurface to
  // the service.
  if (surface == nullptr) return nullptr;
  // This takes a reference on the window, so each path past the null check has to reach
  // ANativeWindow_release below.
  ANativeWindow* window = ANativeWindow_fromSurface(env, surface);
  if (window == nullptr) {
    ALOGE("Error: ANativeWindow is null");
    return nullptr;
  }
  sp<HGraphicBufferProducer> producer;
  int type = 0;
  // The static_cast below is valid only for a window whose concrete type is Surface, so the type
  // is queried first. Other kinds of window end with a null producer.
  if (window->query(window, NATIVE_WINDOW_CONCRETE_TYPE, &type) != 0 || type != NATIVE_WINDOW_SURFACE) {
    ALOGE("Error: ANativeWindow is not backed by Surface!");
  } else {
    sp<android::Surface> native(static_cast<android::Surface*>(window));
    sp<android::IGraphicBufferProducer> binderProducer = native->getIGraphicBufferProducer();
    if (binderProducer != nullptr) {
      // A producer that already wraps a HIDL one hands that over directly. Only a plain binder
      // producer needs the adapter that presents it as a HIDL interface.
      producer = binderProducer->getHalInterface();
      if (producer == nullptr) {
        producer = new android::TWGraphicBufferProducer<HGraphicBufferProducer>(binderProducer);
      }
    }
  }
  ANativeWindow_release(window);
  return producer;
}

// The helper belongs to the Java side, as an integer handle, until DeInit. Its constructor tries
// to connect to the service, but a failed attempt still returns a usable handle, since later calls
// try again.
jlong Init(JNIEnv* env, jobject thiz, jint clientType) {
  ALOGD("Called init!");
  auto* helper = new ZevCameraDesktopJniHelper(env, thiz, ToClientType(clientType));
  return static_cast<jlong>(reinterpret_cast<intptr_t>(helper));
}

// Handle 0 is ignored here without FromHandle's error log. Deleting waits for callbacks still
// running in the helper, and the handle must not be used afterwards.
void DeInit(jlong handle) {
  ALOGD("Called deinit!");
  if (handle != 0) delete FromHandle(handle, "nativeDeInit");
}

// Answers an empty string, not null, for a null handle, a null command or a failed service call.
// Java therefore cannot tell these from an empty reply.
jstring SetCommands(JNIEnv* env, jlong handle, jint clientType, jstring command) {
  ZevCameraDesktopJniHelper* helper = FromHandle(handle, "nativeSetCommands");
  if (helper == nullptr) return NewJavaString(env, "");
  if (command == nullptr) {
    ALOGE("%s: null command", "nativeSetCommands");
    return NewJavaString(env, "");
  }
  // The type given here applies to this command alone and may differ from the one the helper was
  // registered with.
  const std::string reply = helper->setCommandTo(JavaStringToUtf8(env, command), ToClientType(clientType));
  return NewJavaString(env, reply);
}

void SetSurface(JNIEnv* env, jlong handle, jint clientType, jobject surface) {
  ZevCameraDesktopJniHelper* helper = FromHandle(handle, "nativeSetSurface");
  if (helper == nullptr) return;
  helper->setSurface(ToClientType(clientType), ProducerOf(env, surface));
}

// The reverse of ProducerOf: the service's HIDL producer is wrapped as a binder producer, and a
// new Java Surface is built on that.
jobject GetSurface(JNIEnv* env, jlong handle, jint clientType) {
  ZevCameraDesktopJniHelper* helper = FromHandle(handle, "nativeGetSurface");
  if (helper == nullptr) return nullptr;
  sp<HGraphicBufferProducer> producer = helper->getSurface(ToClientType(clientType));
  // Null stands for a missing service, a failed call or a client without a surface alike.
  if (producer == nullptr) {
    ALOGE("Unable to get surface for client");
    return nullptr;
  }
  sp<android::IGraphicBufferProducer> wrapper = new android::H2BGraphicBufferProducer(producer);
  return android_view_Surface_createFromIGraphicBufferProducer(env, wrapper);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  ALOGD("JNI_OnLoad");
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    ALOGE("%s: ERROR: GetEnv failed", "JNI_OnLoad");
    return JNI_ERR;
  }
  // Stored only after GetEnv succeeded. JniEnv depends on it to reach the VM from threads that
  // Java did not start.
  gCachedJavaVm = vm;
  return JNI_VERSION_1_6;
}

// ---- com.zevorana.hardware.camera.desktop.V2.CameraDesktopHelperV2 ----

JNIEXPORT jlong JNICALL Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeInit(JNIEnv* env,
                                                                                                      jobject thiz,
                                                                                                      jint clientType) {
  return Init(env, thiz, clientType);
}

// The VM finds these natives by their exported names, which spell out package, class and method.
// Renaming on one side only breaks the binding, and extern "C" keeps C++ from mangling the names.
JNIEXPORT void JNICALL Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeDeInit(JNIEnv*, jobject,
                                                                                                       jlong handle) {
  DeInit(handle);
}

JNIEXPORT jstring JNICALL Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeSetCommands(
    JNIEnv* env, jobject, jlong handle, jint clientType, jstring command) {
  return SetCommands(env, handle, clientType, command);
}

JNIEXPORT void JNICALL Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeSetSurface(
    JNIEnv* env, jobject, jlong handle, jint clientType, jobject surface) {
  SetSurface(env, handle, clientType, surface);
}

JNIEXPORT jobject JNICALL Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeGetSurface(
    JNIEnv* env, jobject, jlong handle, jint clientType) {
  return GetSurface(env, handle, clientType);
}

// ---- com.zevorana.hardware.camera.desktop.CameraDesktopHelper ----

JNIEXPORT jlong JNICALL Java_com_zevorana_hardware_camera_desktop_CameraDesktopHelper_nativeInit(JNIEnv* env,
                                                                                                 jobject thiz) {
  // The first-version class passes no client type, so its helper registers for callbacks under the
  // fixed type 0.
  return Init(env, thiz, kV1ClientType);
}

JNIEXPORT void JNICALL Java_com_zevorana_hardware_camera_desktop_CameraDesktopHelper_nativeDeInit(JNIEnv*, jobject,
                                                                                                  jlong handle) {
  DeInit(handle);
}

JNIEXPORT jstring JNICALL Java_com_zevorana_hardware_camera_desktop_CameraDesktopHelper_nativeSetCommands(
    JNIEnv* env, jobject, jlong handle, jstring command) {
  // Commands go out as type 2 although the helper is registered as type 0.
  return SetCommands(env, handle, kV1CommandClientType, command);
}

// Shares SetSurface with the V2 class, with the client type fixed to 0.
JNIEXPORT void JNICALL Java_com_zevorana_hardware_camera_desktop_CameraDesktopHelper_nativeSetOutputSurface(
    JNIEnv* env, jobject, jlong handle, jobject surface) {
  SetSurface(env, handle, kV1ClientType, surface);
}

}  // extern "C"
