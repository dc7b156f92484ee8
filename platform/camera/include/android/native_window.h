// Native window: the drawing target behind a Java Surface.
#pragma once

// Values of query().
enum {
  NATIVE_WINDOW_WIDTH = 0,
  NATIVE_WINDOW_HEIGHT = 1,
  NATIVE_WINDOW_FORMAT = 2,
  NATIVE_WINDOW_CONCRETE_TYPE = 5,
};

// Answers of NATIVE_WINDOW_CONCRETE_TYPE.
enum {
  NATIVE_WINDOW_FRAMEBUFFER = 0,
  NATIVE_WINDOW_SURFACE = 1,
};

// A reference-counted window; concrete windows fill in the operations.
struct ANativeWindow {
  // 0 and *value set on success, a negative error otherwise.
  int (*query)(const ANativeWindow* window, int what, int* value);
  void (*incRef)(ANativeWindow* window);
  void (*decRef)(ANativeWindow* window);
};

extern "C" {
void ANativeWindow_acquire(ANativeWindow* window);
void ANativeWindow_release(ANativeWindow* window);
}
