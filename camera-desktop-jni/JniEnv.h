// Scoped JNI environment for the calling thread, usable on threads the Java VM
// did not start.
#pragma once
#include <jni.h>

// The Java VM the library was loaded into; null until JNI_OnLoad succeeds.
extern JavaVM* gCachedJavaVm;

namespace camera_desktop_jni_helper {

// Obtains the thread's environment (attaching the thread when needed) and
// opens a local reference frame; undoes both when it goes out of scope.
class JniEnv {
 public:
  explicit JniEnv(int capacity);
  ~JniEnv();
  JniEnv(const JniEnv&) = delete;
  JniEnv& operator=(const JniEnv&) = delete;

  // The environment, or null when none could be had.
  JNIEnv* getJNIEnv() const { return mEnv; }

 private:
  JNIEnv* mEnv;
  bool mAttached;
};

}  // namespace camera_desktop_jni_helper
