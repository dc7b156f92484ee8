#include "Debug.h"

#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The device's log function comes from the host process. It is bound weakly
// so that the library also loads into a process that has no log library; such
// a process gets the same lines on standard error.
extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) __attribute__((weak));

namespace VQ {

std::atomic<uint64_t> gs_ulDebugLevel{7};

namespace {

// Android log priorities.
enum { kVerbose = 2, kDebug = 3, kInfo = 4, kWarn = 5, kError = 6 };

int PriorityOf(uint64_t level) {
  switch (level) {
    case 1:
    case 2:
      return kError;
    case 4:
      return kWarn;
    case 16:
      return kInfo;
    case 32:
      return kVerbose;
    default:
      return kDebug;
  }
}

const char* BaseName(const char* file) {
  if (!file) return "";
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

void Write(int prio, const char* line) {
  if (__android_log_print) {
    __android_log_print(prio, "Tarv", "%s", line);
    return;
  }
  static const char kLetters[] = "??VDIWEF";
  std::fprintf(stderr, "%c/Tarv: %s", kLetters[prio], line);
}

}  // namespace
}  // namespace VQ

namespace VQ {
namespace {

// Formats and writes one line that passed the mask; kept out of line so the
// filtered-out call is the mask test alone.
__attribute__((noinline, cold)) void PrintPassed(uint64_t level, const char* tag, const char* file, unsigned long line,
                                                 const char* format, va_list args) {
  // A line that cannot be formatted, when memory is short, is dropped.
  try {
    std::string message = FormatV(format, args);
    int prio = PriorityOf(level);
    const char* name = BaseName(file);
    bool showTag = tag && (prio == kVerbose || prio == kDebug);
    std::string text = showTag ? Format("[%s]%s:%lu: %s\n", tag, name, line, message.c_str())
                               : Format("%s:%lu: %s\n", name, line, message.c_str());
    Write(prio, text.c_str());
  } catch (...) {
  }
}

}  // namespace
}  // namespace VQ

void VQDebug_Printf(uint64_t level, const char* tag, const char* file, unsigned long line, const char* format, ...) {
  if (__builtin_expect(!VQ::DebugLevelPasses(level), 1)) return;
  va_list args;
  va_start(args, format);
  VQ::PrintPassed(level, tag, file, line, format, args);
  va_end(args);
}

void VQDebug_SetLevel(uint64_t mask) {
  VQ_LOG(VQ_LOG_WARNING, nullptr, "Set debug level (0x%llx)", static_cast<unsigned long long>(mask));
  VQ::gs_ulDebugLevel.store(mask, std::memory_order_relaxed);
}
