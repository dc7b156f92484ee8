// The one logging function with its process-wide level mask.
#pragma once
#include <atomic>
#include <cstdint>

#include "Export.h"

VQ_API void VQDebug_Printf(uint64_t level, const char* tag, const char* file, unsigned long line, const char* format,
                           ...) __attribute__((format(printf, 5, 6)));
VQ_API void VQDebug_SetLevel(uint64_t mask);

namespace VQ {

// The mask is read by every log call on every thread; it starts at 7.
extern std::atomic<uint64_t> gs_ulDebugLevel;

inline bool DebugLevelPasses(uint64_t level) { return (level & gs_ulDebugLevel.load(std::memory_order_relaxed)) != 0; }

}  // namespace VQ

// Log levels in use.
enum : uint64_t {
  VQ_LOG_FATAL = 1,
  VQ_LOG_ERROR = 2,
  VQ_LOG_WARNING = 4,
  VQ_LOG_DEBUG = 8,
  VQ_LOG_INFO = 16,
  VQ_LOG_VERBOSE = 32,
};

// Logs with this file's name and line; a filtered-out level costs one test.
#define VQ_LOG(level, tag, ...)                                                                       \
  do {                                                                                                \
    if (VQ::DebugLevelPasses(level)) VQDebug_Printf((level), (tag), __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define VQ_LOG_INVALID_PARAMETER() VQ_LOG(VQ_LOG_ERROR, nullptr, "invalid parameter")
