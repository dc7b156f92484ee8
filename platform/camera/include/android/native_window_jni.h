// The native window behind a Java android.view.Surface.
#pragma once
#include <jni.h>

#include <android/native_window.h>

extern "C" {
// The Surface's window with one reference acquired for the caller (release it
// with ANativeWindow_release), or null when the object holds none.
ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface);
}
