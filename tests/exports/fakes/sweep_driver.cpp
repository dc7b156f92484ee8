// A stand-in driver with every entry point of the driver table. Each call is
// kept: its name, its arguments as 64-bit values in order, what it stored
// through its out-pointers and what it returned. A call stores a value of
// its own through every writable event, error-code, count and size pointer
// it is given, and answers the chosen status (only the entry under test
// does; see SweepSetEntry); a call that returns an object
// or a pointer answers a value of its own when that status is CL_SUCCESS,
// else null.
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

#include "SweepDriver.h"

namespace {

std::mutex gs_kMutex;
std::vector<SweepCall> gs_kCalls;
int gs_entry = -1;
int gs_hookEntry = -1;
void (*gs_hook)() = nullptr;
cl_int gs_status = CL_SUCCESS;

// The value a call stores through an out-pointer of this type, if any.
template <typename T>
uint64_t StoreThrough(T pointer, uint64_t value) {
  using Pointee = std::remove_pointer_t<T>;
  if constexpr (std::is_same_v<Pointee, cl_event>) {
    if (pointer) *pointer = reinterpret_cast<cl_event>(value);
  } else if constexpr (std::is_same_v<Pointee, cl_int> || std::is_same_v<Pointee, cl_uint> ||
                       std::is_same_v<Pointee, size_t>) {
    if (pointer) *pointer = static_cast<Pointee>(value);
  } else {
    return 0;
  }
  return pointer ? value : 0;
}

template <typename T>
uint64_t Stores(T argument, uint64_t value) {
  if constexpr (std::is_pointer_v<T>)
    return StoreThrough(argument, value);
  else
    return 0;
}

template <typename Ret, typename... A>
Ret Answer(int index, const char* name, A... arguments) {
  SweepCall call;
  call.index = index;
  call.name = name;
  call.arguments = {SweepBits(arguments)...};
  cl_int status = CL_INVALID_VALUE;
  bool current = false;
  void (*hook)() = nullptr;
  {
    std::lock_guard<std::mutex> lock(gs_kMutex);
    current = index == gs_entry;
    if (current) status = gs_status;
    if (index == gs_hookEntry) hook = gs_hook;
  }
  // A driver that calls back into the library from inside a call.
  if (hook) hook();
  uint64_t slot = 0;
  if (current) {
    call.stored = {Stores(arguments, SweepStoredValue(index, slot++))...};
  } else {
    call.stored.assign(sizeof...(A), 0);
  }
  if constexpr (std::is_same_v<Ret, cl_int>) {
    call.returned = SweepBits(status);
    std::lock_guard<std::mutex> lock(gs_kMutex);
    gs_kCalls.push_back(call);
    return status;
  } else if constexpr (std::is_void_v<Ret>) {
    std::lock_guard<std::mutex> lock(gs_kMutex);
    gs_kCalls.push_back(call);
  } else {
    const uint64_t value = status == CL_SUCCESS ? SweepReturnedValue(index) : 0;
    call.returned = value;
    std::lock_guard<std::mutex> lock(gs_kMutex);
    gs_kCalls.push_back(call);
    return reinterpret_cast<Ret>(value);
  }
}

}  // namespace

#define CL_ENTRY(shape, ret, name, params, args, ...) \
  extern "C" SWEEP_EXPORT ret CL_API_CALL name params { return Answer<ret>(kSweep_##name, #name SWEEP_TAIL args); }
#define SWEEP_TAIL(...) __VA_OPT__(, ) __VA_ARGS__
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY

extern "C" SWEEP_EXPORT void SweepSetEntry(int index, cl_int status) {
  std::lock_guard<std::mutex> lock(gs_kMutex);
  gs_entry = index;
  gs_status = status;
}

extern "C" SWEEP_EXPORT void SweepSetHook(int index, void (*hook)()) {
  std::lock_guard<std::mutex> lock(gs_kMutex);
  gs_hookEntry = index;
  gs_hook = hook;
}

extern "C" SWEEP_EXPORT void SweepTakeCalls(std::vector<SweepCall>* out) {
  std::lock_guard<std::mutex> lock(gs_kMutex);
  out->swap(gs_kCalls);
  gs_kCalls.clear();
}
