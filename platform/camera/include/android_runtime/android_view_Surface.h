// Java android.view.Surface objects made from native producers.
#pragma once
#include <jni.h>

#include <gui/IGraphicBufferProducer.h>

// A new Java Surface drawing into the producer; null for a null producer or
// when the Java object cannot be made.
jobject android_view_Surface_createFromIGraphicBufferProducer(
    JNIEnv* env, const android::sp<android::IGraphicBufferProducer>& producer);
