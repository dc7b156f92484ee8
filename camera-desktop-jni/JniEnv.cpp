// Gives the calling thread a JNI environment for the length of a scope. The constructor asks the
// cached VM for it, attaches the thread if the VM does not know it, and opens a local frame. The
// destructor pops that frame before it detaches.
#define LOG_TAG "JniEnv"
#include "JniEnv.h"

#include <log/log.h>

JavaVM* gCachedJavaVm = nullptr;

namespace camera_desktop_jni_helper {

JniEnv::JniEnv(int capacity) : mEnv(nullptr), mAttached(false) {
  static const char kName[] = "JniEnv";
  if (gCachedJavaVm == nullptr) {
    ALOGE("%s: missing Java VM", kName);
    return;
  }
  JNIEnv* env = nullptr;
  jint rc = gCachedJavaVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (rc == JNI_EDETACHED) {
    JavaVMAttachArgs args = {JNI_VERSION_1_6, nullptr, nullptr};
    rc = gCachedJavaVm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) {
      ALOGE("%s: AttachCurrentThread failed: %#x env=%p", kName, rc, env);
      return;
    }
    mAttached = true;
  } else if (rc != JNI_OK) {
    ALOGE("%s: GetEnv failed: %#x, env=%p", kName, rc, env);
    return;
  }
  if (env->PushLocalFrame(capacity) < 0) {
    ALOGE("%s: cannot create local frame", kName);
    return;
  }
  // Set only once the frame exists, so the destructor never pops a frame it did not push.
  mEnv = env;
}

JniEnv::~JniEnv() {
  static const char kName[] = "~JniEnv";
  if (gCachedJavaVm == nullptr) {
    ALOGE("%s: missing Java VM", kName);
    return;
  }
  if (mEnv != nullptr) mEnv->PopLocalFrame(nullptr);
  // Threads that were attached beforehand stay attached.
  if (mAttached) {
    jint rc = gCachedJavaVm->DetachCurrentThread();
    if (rc != JNI_OK) ALOGE("%s: thread detach failed: %#x", kName, rc);
  }
}

}  // namespace camera_desktop_jni_helper
