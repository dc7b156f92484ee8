/*
 * Keeps begin and end calls as strings in one process-wide list, in the order they take the lock
 * across threads, until Clear() empties it.
 */
#include <android/trace.h>
#include <android/trace_capture.h>

#include <mutex>

namespace {
std::mutex gs_lock;
std::vector<std::string> gs_events;

void Record(std::string event) {
  std::lock_guard<std::mutex> guard(gs_lock);
  gs_events.push_back(std::move(event));
}
}  // namespace

#ifndef TRACE_WITHOUT_BEGIN
extern "C" void ATrace_beginSection(const char* sectionName) {
  // A null name becomes a bare "B:", because std::string must not be built from null.
  Record(std::string("B:") + (sectionName ? sectionName : ""));
}
#endif

#ifndef TRACE_WITHOUT_END
extern "C" void ATrace_endSection(void) { Record("E"); }
#endif

extern "C" bool ATrace_isEnabled(void) { return true; }

namespace platform_trace {

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> guard(gs_lock);
  return gs_events;
}

void Clear() {
  std::lock_guard<std::mutex> guard(gs_lock);
  gs_events.clear();
}

}  // namespace platform_trace
