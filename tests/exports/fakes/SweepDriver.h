// What the sweep stand-in driver keeps of each call, shared by the driver
// and the tests that read it back.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#define SWEEP_EXPORT __attribute__((visibility("default")))

struct SweepCall {
  int index = 0;  // the entry's position in the driver table
  std::string name;
  std::vector<uint64_t> arguments;
  std::vector<uint64_t> stored;  // per argument: the value stored through it, 0 for none
  uint64_t returned = 0;
};

// The entries' positions in the driver table.
enum SweepIndex {
#define CL_ENTRY(shape, ret, name, params, args, ...) kSweep_##name,
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY
};

// The values the driver stores and returns: distinct for every entry and
// argument, and far from any real address or small number.
inline uint64_t SweepStoredValue(int index, uint64_t argument) {
  return 0x5100000u + static_cast<uint64_t>(index) * 64 + argument;
}
inline uint64_t SweepReturnedValue(int index) { return 0xA200000u + static_cast<uint64_t>(index) * 64; }

// Chooses the entry under test and the status it answers; calls of other
// entries (the library's own queries while it records) answer
// CL_INVALID_VALUE and store nothing.
using SweepSetEntryFn = void (*)(int index, int status);
// An argument or result as the 64-bit value kept of it.
template <typename T>
uint64_t SweepBits(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uint64_t>(value);
}

// Has every call of entry index call hook first, inside the driver call.
using SweepSetHookFn = void (*)(int index, void (*hook)());
using SweepTakeCallsFn = void (*)(std::vector<SweepCall>* out);

// The stand-in's controls, as the library loaded it (under the first driver
// name); null members when it is not found.
struct SweepControls {
  SweepSetEntryFn setEntry = nullptr;
  SweepSetHookFn setHook = nullptr;
  SweepTakeCallsFn takeCalls = nullptr;

  bool Load() {
    void* driver = dlopen("libPVROCL.so", RTLD_LAZY);
    if (!driver) return false;
    setEntry = reinterpret_cast<SweepSetEntryFn>(dlsym(driver, "SweepSetEntry"));
    setHook = reinterpret_cast<SweepSetHookFn>(dlsym(driver, "SweepSetHook"));
    takeCalls = reinterpret_cast<SweepTakeCallsFn>(dlsym(driver, "SweepTakeCalls"));
    return setEntry && setHook && takeCalls;
  }
};
