// Tag-based log macros over __android_log_print; define LOG_TAG before use.
#pragma once
#include <android/log.h>

#ifndef LOG_TAG
// __android_log_write takes a null tag as an empty one: ALOGD("x") is echoed as "D/: x".
#define LOG_TAG NULL
#endif

// LOG_TAG is expanded where the macro is used, not here.
#define ALOGV(...) ((void)__android_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, __VA_ARGS__))
#define ALOGD(...) ((void)__android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__))
#define ALOGI(...) ((void)__android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__))
#define ALOGW(...) ((void)__android_log_print(ANDROID_LOG_WARN, LOG_TAG, __VA_ARGS__))
#define ALOGE(...) ((void)__android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__))
