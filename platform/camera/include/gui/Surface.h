// A native window that draws into a buffer producer.
#pragma once
#include <android/native_window.h>
#include <gui/IGraphicBufferProducer.h>
#include <utils/RefBase.h>

namespace android {

// The window comes first so that a window pointer of concrete type
// NATIVE_WINDOW_SURFACE can be cast to its Surface.
class Surface : public ANativeWindow, public RefBase {
 public:
  explicit Surface(const sp<IGraphicBufferProducer>& producer);
  sp<IGraphicBufferProducer> getIGraphicBufferProducer() const { return mProducer; }

 private:
  static int hookQuery(const ANativeWindow* window, int what, int* value);
  static void hookIncRef(ANativeWindow* window);
  static void hookDecRef(ANativeWindow* window);

  const sp<IGraphicBufferProducer> mProducer;
};

}  // namespace android
