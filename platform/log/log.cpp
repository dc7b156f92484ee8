/*
 * Formats log lines, echoes them to standard error and, while a capture runs, keeps them in a
 * list. __android_log_print builds the text and hands it to __android_log_write, which does the
 * echo and the keeping. The capture functions share the list with it under gs_lock; a null list
 * means that no capture runs.
 */
#include <android/log.h>
#include <log/capture.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex gs_lock;
std::vector<platform_log::Entry>* gs_captured = nullptr;  // guarded by gs_lock
std::atomic<bool> gs_echo{true};

char PriorityLetter(int prio) {
  // Indexed by priority: ANDROID_LOG_ERROR, 6, gives 'E'.
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  const char* t = tag ? tag : "";
  const char* msg = text ? text : "";
  if (gs_echo.load(std::memory_order_relaxed)) {
    // One fprintf per line keeps lines of different threads apart.
    std::string line;
    line += PriorityLetter(prio);
    line += '/';
    line += t;
    line += ": ";
    line += msg;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), stderr);
  }
  std::lock_guard<std::mutex> guard(gs_lock);
  if (gs_captured) gs_captured->push_back({prio, t, msg});
  return 1;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The measuring pass uses up its argument list, so the writing pass needs one of its own.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminating zero, which vsnprintf counts in the size but not in n.
  // After a format error (n < 0) an empty text is logged.
  if (n > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, ap);
  va_end(ap);
  return __android_log_write(prio, tag, text.c_str());
}

namespace platform_log {

void StartCapture() {
  std::lock_guard<std::mutex> guard(gs_lock);
  delete gs_captured;
  gs_captured = new std::vector<Entry>();
}

void StopCapture() {
  std::lock_guard<std::mutex> guard(gs_lock);
  delete gs_captured;
  gs_captured = nullptr;
}

std::vector<Entry> Captured() {
  std::lock_guard<std::mutex> guard(gs_lock);
  return gs_captured ? *gs_captured : std::vector<Entry>();
}

void SetEcho(bool on) { gs_echo.store(on, std::memory_order_relaxed); }

}  // namespace platform_log
