// The line no C++ exception crosses. Every exported function runs its work
// through ExportGuarded: a failed allocation, or any other exception inside
// the library, is logged and answered as the function's failure result
// instead of reaching the caller, whose process it would end.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "Status.h"

namespace VQ {

// Logs at level 2 why function gave up: the exception being handled. Call
// only from a catch block.
void LogEscapedException(const char* function) noexcept;

template <class Result, class Work>
Result ExportGuarded(const char* function, Result failure, Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    LogEscapedException(function);
    return failure;
  }
}

// For the functions that answer a status: a failure answers 17, as an
// append that cannot be made does; nothing is half-added, since every
// append happens last.
template <class Work>
int ExportGuarded(const char* function, Work&& work) noexcept {
  return ExportGuarded<int>(function, E_TARV_STATUS_INVALID_PARAMETER, work);
}

template <class Work>
void ExportGuardedVoid(const char* function, Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    LogEscapedException(function);
  }
}

// The most bytes one copy in a program may hold: a record stream counts its
// sizes and positions in 32-bit signed values.
constexpr uint64_t kMaxHeldBytes = INT_MAX;

// True when a host range [ptr, ptr + size) would end past the address space.
inline bool RangeWraps(const void* ptr, size_t size) { return size > UINTPTR_MAX - reinterpret_cast<uintptr_t>(ptr); }

// True when the bytes of a host range cannot be copied into a program.
inline bool CopyRefused(const void* ptr, size_t size) { return RangeWraps(ptr, size) || size > kMaxHeldBytes; }

}  // namespace VQ
