/*
 * Lets tests look at log lines, loaded libraries and trace markers, and choose the library's
 * hooks. For markers, a private mount namespace gets a pipe in place of the kernel's marker file;
 * its read end stays open in a static descriptor that DrainTraceMarker empties. The reason for any
 * failure is kept as text, and an empty text means success.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Config.h"
#include "cl/OpenCL.h"

namespace cltest {

namespace {

int gs_markerFd = -1;
// Not empty at first, so tests that need markers are skipped if the environment was never set up.
std::string gs_whyNoPrivateMarkers = "not set up";

// Reads errno, so nothing may run between the failed call and this one.
std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::vector<platform_log::Entry> LoggedContaining(const std::string& text) {
  std::vector<platform_log::Entry> found;
  for (const platform_log::Entry& entry : platform_log::Captured())
    if (entry.text.find(text) != std::string::npos) found.push_back(entry);
  return found;
}

int CountLogged(int prio, const std::string& text) {
  int count = 0;
  for (const platform_log::Entry& entry : LoggedContaining(text)) count += entry.prio == prio;
  return count;
}

// RTLD_NOLOAD finds a library without loading it but still adds a reference, which dlclose gives
// back.
bool IsLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

std::string UsePrivateTraceMarker() {
  static const char kDebugFs[] = "/sys/kernel/debug";
  static const char kTracing[] = "/sys/kernel/debug/tracing";
  static const char kMarker[] = "/sys/kernel/debug/tracing/trace_marker";
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS)");
  // Nothing mounted from here on may reach the machine's own mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("making / private");
  if (mount("tarv-test", kDebugFs, "tmpfs", 0, "mode=0755") != 0)
    return Failed("mounting a tmpfs on /sys/kernel/debug");
  if (mkdir(kTracing, 0755) != 0) return Failed("mkdir tracing");
  // A pipe keeps every marker, though each is written through a file opened anew with "w".
  if (mkfifo(kMarker, 0622) != 0) return Failed("mkfifo trace_marker");
  // Without O_NONBLOCK this open would wait for a writer. Once it is held, writers can open the
  // pipe without waiting.
  gs_markerFd = open(kMarker, O_RDONLY | O_NONBLOCK);
  if (gs_markerFd < 0) return Failed("opening trace_marker");
  return std::string();
}

// Reading stops at 0 when no writer is connected, or at -1 when one is but the pipe is empty.
std::string DrainTraceMarker() {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while (gs_markerFd >= 0 && (got = read(gs_markerFd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

void PrivateMarkerEnvironment::SetUp() { gs_whyNoPrivateMarkers = UsePrivateTraceMarker(); }

const std::string& PrivateMarkerEnvironment::WhyNot() { return gs_whyNoPrivateMarkers; }

// The bits are stored first, so that they are in place when the library is asked.
void ChooseHooks(uint32_t bits) {
  VQ::CConfig::GetInstance().m_uiControl.store(bits);
  ASSERT_TRUE(VQ::opencl_is_available());
}

}  // namespace cltest
