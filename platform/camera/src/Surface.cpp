/*
 * Links Java Surface objects, native windows and buffer producers.
 * android_view_Surface_createFromIGraphicBufferProducer wraps a producer in a Surface and passes
 * the window's address to a new Java object; ANativeWindow_fromSurface reads such an address back
 * and takes a reference for its caller. Window calls reach the Surface through the function
 * pointers set in its constructor, and H2BGraphicBufferProducer forwards queries to a hardware
 * producer.
 */
#include <android/native_window.h>
#include <android/native_window_jni.h>
#include <android_runtime/android_view_Surface.h>
#include <gui/H2BGraphicBufferProducer.h>
#include <gui/Surface.h>

#include <utils/Errors.h>

namespace android {

BufferQueueProducer::BufferQueueProducer(std::string consumerName, int width, int height)
    : mConsumerName(std::move(consumerName)), mWidth(width), mHeight(height) {}

int BufferQueueProducer::query(int what, int* value) {
  switch (what) {
    case NATIVE_WINDOW_WIDTH:
      *value = mWidth;
      return OK;
    case NATIVE_WINDOW_HEIGHT:
      *value = mHeight;
      return OK;
    default:
      return BAD_VALUE;
  }
}

Surface::Surface(const sp<IGraphicBufferProducer>& producer) : ANativeWindow(), mProducer(producer) {
  ANativeWindow::query = hookQuery;
  ANativeWindow::incRef = hookIncRef;
  ANativeWindow::decRef = hookDecRef;
}

int Surface::hookQuery(const ANativeWindow* window, int what, int* value) {
  // Answered without the producer, so a window's type can be checked even when mProducer is null.
  if (what == NATIVE_WINDOW_CONCRETE_TYPE) {
    *value = NATIVE_WINDOW_SURFACE;
    return OK;
  }
  const Surface* self = static_cast<const Surface*>(window);
  return self->mProducer != nullptr ? self->mProducer->query(what, value) : NO_INIT;
}

void Surface::hookIncRef(ANativeWindow* window) { static_cast<Surface*>(window)->incStrong(window); }

// Dropping the last strong reference deletes the Surface, so the window must not be used
// afterwards.
void Surface::hookDecRef(ANativeWindow* window) { static_cast<Surface*>(window)->decStrong(window); }

int H2BGraphicBufferProducer::query(int what, int* value) {
  // Stays in place unless the callback runs. With r = 0 and v = 640, *value becomes 640 and 0 is
  // returned; with r = -22, *value is untouched and -22 is returned.
  int result = DEAD_OBJECT;
  auto ret = mBase->query(what, [&](int32_t r, int32_t v) {
    result = r;
    if (r == OK) *value = v;
  });
  return ret.isOk() ? result : DEAD_OBJECT;
}

std::string H2BGraphicBufferProducer::getConsumerName() {
  std::string name;
  auto ret = mBase->getConsumerName([&](const hardware::hidl_string& n) { name = n.c_str(); });
  return ret.isOk() ? name : std::string();
}

}  // namespace android

namespace {

constexpr char kSurfaceClass[] = "android/view/Surface";
constexpr char kNativeObjectField[] = "mNativeObject";

}  // namespace

extern "C" void ANativeWindow_acquire(ANativeWindow* window) { window->incRef(window); }

extern "C" void ANativeWindow_release(ANativeWindow* window) { window->decRef(window); }

extern "C" ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface) {
  jclass clazz = env->GetObjectClass(surface);
  jfieldID field = env->GetFieldID(clazz, kNativeObjectField, "J");
  env->DeleteLocalRef(clazz);
  // A failed lookup leaves a Java exception pending; it is cleared so that the caller only sees
  // null.
  if (field == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  auto* window = reinterpret_cast<ANativeWindow*>(static_cast<intptr_t>(env->GetLongField(surface, field)));
  // This reference belongs to the caller, who gives it back with ANativeWindow_release.
  if (window != nullptr) ANativeWindow_acquire(window);
  return window;
}

jobject android_view_Surface_createFromIGraphicBufferProducer(
    JNIEnv* env, const android::sp<android::IGraphicBufferProducer>& producer) {
  if (producer == nullptr) return nullptr;
  jclass clazz = env->FindClass(kSurfaceClass);
  // A missing class also leaves init null, so the one check below covers both failures.
  jmethodID init = clazz != nullptr ? env->GetMethodID(clazz, "<init>", "(J)V") : nullptr;
  if (init == nullptr) {
    env->ExceptionClear();
    if (clazz != nullptr) env->DeleteLocalRef(clazz);
    return nullptr;
  }
  // The Java object keeps one reference on its window; it is never released.
  android::Surface* window = new android::Surface(producer);
  ANativeWindow_acquire(window);
  // The pointer is cast to ANativeWindow* before it becomes an integer, because
  // ANativeWindow_fromSurface turns the number back into exactly that type.
  jobject object =
      env->NewObject(clazz, init, static_cast<jlong>(reinterpret_cast<intptr_t>(static_cast<ANativeWindow*>(window))));
  env->DeleteLocalRef(clazz);
  if (object == nullptr) {
    env->ExceptionClear();
    ANativeWindow_release(window);
  }
  return object;
}
