// Trace sections written by interface code, with a capture for tests.
#pragma once
#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

void traceBegin(const char* name);
void traceEnd();

class ScopedTrace {
 public:
  explicit ScopedTrace(const char* name) { traceBegin(name); }
  ~ScopedTrace() { traceEnd(); }
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;
};

// Keeps the names of sections begun in this process from now on.
void startTraceCapture();
void stopTraceCapture();
std::vector<std::string> capturedTraces();

}  // namespace details
}  // namespace hardware
}  // namespace android
