// Helpers shared by the driver-binding tests.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include <log/capture.h>

namespace cltest {

// Captured log lines of the given priority that contain text.
int CountLogged(int prio, const std::string& text);
std::vector<platform_log::Entry> LoggedContaining(const std::string& text);

// A function exported by a stand-in driver that the library has loaded;
// null when that driver is not loaded.
template <typename Fn>
Fn FakeFunction(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

// True when the library of that name is loaded in this process.
bool IsLoaded(const char* library);

// Gives the process a mount namespace of its own in which the ftrace marker
// file is a pipe that the test reads, so markers never reach the machine's
// own trace. Call before any thread starts. Empty on success, else why not.
std::string UsePrivateTraceMarker();
// Everything written to the marker file since the last call.
std::string DrainTraceMarker();

// Sets UsePrivateTraceMarker up before the first test of the program.
class PrivateMarkerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  // Why the markers cannot be private; empty when they are.
  static const std::string& WhyNot();
};

// Markers are chosen only where they cannot reach the machine's own trace.
#define REQUIRE_PRIVATE_MARKERS()                          \
  if (!cltest::PrivateMarkerEnvironment::WhyNot().empty()) \
  GTEST_SKIP() << "no private trace marker file: " << cltest::PrivateMarkerEnvironment::WhyNot()

// Sets the control bits and lets the library choose its hooks from them.
void ChooseHooks(uint32_t bits);

}  // namespace cltest
