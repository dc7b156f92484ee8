/*
 * Collects the names passed to traceBegin in a process-wide list while a capture is on; a null
 * gs_captured means it is off. Starting again or stopping discards the list, so capturedTraces has
 * to be called before stopTraceCapture.
 */
#include <hidl/Trace.h>

#include <mutex>

namespace android {
namespace hardware {
namespace details {

namespace {
std::mutex gs_lock;
std::vector<std::string>* gs_captured = nullptr;  // guarded by gs_lock
}  // namespace

void traceBegin(const char* name) {
  std::lock_guard<std::mutex> guard(gs_lock);
  if (gs_captured) gs_captured->push_back(name);
}

void traceEnd() {}

void startTraceCapture() {
  std::lock_guard<std::mutex> guard(gs_lock);
  delete gs_captured;
  gs_captured = new std::vector<std::string>();
}

void stopTraceCapture() {
  std::lock_guard<std::mutex> guard(gs_lock);
  delete gs_captured;
  gs_captured = nullptr;
}

std::vector<std::string> capturedTraces() {
  std::lock_guard<std::mutex> guard(gs_lock);
  return gs_captured ? *gs_captured : std::vector<std::string>();
}

}  // namespace details
}  // namespace hardware
}  // namespace android
