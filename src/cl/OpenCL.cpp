#include "cl/OpenCL.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Debug.h"
#include "DisableProgramStack.h"
#include "ExportGuard.h"
#include "cl/SelfLibrary.h"

namespace VQ {

namespace {

// Driver names in the order they are tried; the dynamic loader's own search
// path decides where each is found.
const char* const kDriverNames[] = {"libPVROCL.so", "libGLES_mali.so", "libmali.so", "libOpenCL.so"};

// The entry list must match the OpenCL headers exactly, hold 101 entries,
// and treat exactly the clGet... names as queries.
enum class Shape { QUERY, STATUS, CREATE, MAP, SVM_ALLOC, SVM_FREE };

constexpr bool IsQueryName(const char* name) { return std::char_traits<char>::compare(name, "clGet", 5) == 0; }

#define CL_ENTRY(shape, ret, name, params, args, ...)                        \
  static_assert(std::is_same_v<decltype(&::name), ret(CL_API_CALL*) params>, \
                #name " does not match the OpenCL headers");                 \
  static_assert(IsQueryName(#name) == (Shape::shape == Shape::QUERY), #name " is misfiled");
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY

#define CL_ENTRY(shape, ret, name, params, args, ...) +1
constexpr int kEntryCount = 0
#include "cl/CLEntryPoints.def"
    ;
#undef CL_ENTRY
static_assert(kEntryCount == 101, "the driver table has 101 entry points");

}  // namespace

// ---------------------------------------------------------------------------
// The driver table

bool CLSymbols::load(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_LAZY);
  if (!library) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Can't load %s: %s", path.c_str(), dlerror());
    m_loadState.second = false;
    return false;
  }
  // This library is never its own driver, whatever name reached it; nor is
  // an entry point that a driver's dependency on it would resolve.
  if (IsThisLibrary(library)) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Can't load %s: %s", path.c_str(), "it is this library");
    dlclose(library);
    m_loadState.second = false;
    return false;
  }
  // The handle is not kept: the driver is never closed.
#define CL_ENTRY(shape, ret, name, params, args, ...) \
  name = reinterpret_cast<decltype(name)>(OutsideThisLibrary(dlsym(library, #name)));
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY
  m_loadState = {true, true};
  if (m_bLoadDone.load(std::memory_order_acquire)) fill_dispatch();
  return true;
}

__attribute__((noinline, cold)) bool CLSymbols::load_first() {
  std::call_once(m_kLoadOnce, [this] {
    m_loadState.first = true;
    bool loaded = false;
    for (const char* name : kDriverNames) {
      if (load(name)) {
        loaded = true;
        break;
      }
    }
    if (!loaded) VQ_LOG(VQ_LOG_ERROR, nullptr, "Couldn't find any OpenCL library");
    fill_dispatch();
    m_bLoadDone.store(true, std::memory_order_release);
  });
  return m_loadState.second;
}

bool opencl_is_available() {
  CLSymbols& symbols = CLSymbols::get();
  symbols.load_default();
  if (!symbols.clBuildProgram) return false;
  symbols.zul_systrace();
  return true;
}

// ---------------------------------------------------------------------------
// The forwarding functions

namespace {

// Loads the driver; a load that cannot run now (memory is short) is logged
// under function, leaves the slots as they were for this call and is tried
// again by the next one. False when it could not run.
bool LoadGuarded(CLSymbols& symbols, const char* function) {
  return ExportGuarded(function, false, [&] {
    symbols.load_default();
    return true;
  });
}

}  // namespace

// What a call answers when the driver lacks its entry point.
#define VQ_CL_FAIL_QUERY return CL_OUT_OF_RESOURCES;
#define VQ_CL_FAIL_STATUS return CL_OUT_OF_RESOURCES;
#define VQ_CL_FAIL_CREATE                                \
  {                                                      \
    if (errcode_ret) *errcode_ret = CL_OUT_OF_RESOURCES; \
    return nullptr;                                      \
  }
#define VQ_CL_FAIL_MAP VQ_CL_FAIL_CREATE
#define VQ_CL_FAIL_SVM_ALLOC return nullptr;
#define VQ_CL_FAIL_SVM_FREE return;

// Every call but a query clears the thread's recording flag for its length.
#define VQ_CL_GUARD_QUERY
#define VQ_CL_GUARD_STATUS CDisableProgramStack guard;
#define VQ_CL_GUARD_CREATE VQ_CL_GUARD_STATUS
#define VQ_CL_GUARD_MAP VQ_CL_GUARD_STATUS
#define VQ_CL_GUARD_SVM_ALLOC VQ_CL_GUARD_STATUS
#define VQ_CL_GUARD_SVM_FREE VQ_CL_GUARD_STATUS

#define VQ_CL_ENTRY_POINT(name)                    \
  CLSymbols& symbols = CLSymbols::get();           \
  LoadGuarded(symbols, "CLSymbols::load_default"); \
  auto* const entry = symbols.name;

namespace {

// The table the forwarding functions call through, always callable: before
// the driver is loaded a slot holds a stand-in that loads it and calls again;
// afterwards the driver's entry point, or a stand-in that answers as a call
// of a missing entry point answers.
struct CDispatch {
#define CL_ENTRY(shape, ret, name, params, args, ...) std::atomic<ret(CL_API_CALL*) params> name;
#include "CLEntryPoints.def"
#undef CL_ENTRY
};

#define CL_ENTRY(shape, ret, name, params, args, ...) \
  ret CL_API_CALL name##_missing params { VQ_CL_FAIL_##shape }
#include "CLEntryPoints.def"
#undef CL_ENTRY

extern CDispatch gs_kDispatch;

#define CL_ENTRY(shape, ret, name, params, args, ...)                      \
  __attribute__((noinline, cold)) ret CL_API_CALL name##_loading params {  \
    if (!LoadGuarded(CLSymbols::get(), #name)) return name##_missing args; \
    return gs_kDispatch.name.load(std::memory_order_acquire) args;         \
  }
#include "CLEntryPoints.def"
#undef CL_ENTRY

CDispatch gs_kDispatch = {
#define CL_ENTRY(shape, ret, name, params, args, ...) {&name##_loading},
#include "CLEntryPoints.def"
#undef CL_ENTRY
};

}  // namespace

void CLSymbols::fill_dispatch() {
#define CL_ENTRY(shape, ret, name, params, args, ...) \
  gs_kDispatch.name.store(name ? name : &name##_missing, std::memory_order_release);
#include "CLEntryPoints.def"
#undef CL_ENTRY
}

// clang-format off
#define CL_ENTRY(shape, ret, name, params, args, ...)                      \
  ret name params {                                                   \
    VQ_CL_GUARD_##shape                                               \
    return gs_kDispatch.name.load(std::memory_order_acquire) args;    \
  }
// clang-format on
// The hooked entry points do more than pass the call on and are written
// out below.
#define CL_ENTRY_HOOKED(shape, ret, name, params, args, ...)
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY_HOOKED
#undef CL_ENTRY

namespace {

// The caller's properties followed by the printf callback and its buffer size.
std::vector<cl_context_properties> WithPrintfCallback(const cl_context_properties* properties) {
  std::vector<cl_context_properties> list;
  for (size_t i = 0; properties && properties[i] != 0; i += 2) {
    list.push_back(properties[i]);
    list.push_back(properties[i + 1]);
  }
  list.insert(list.end(), {CL_PRINTF_CALLBACK_ARM, reinterpret_cast<cl_context_properties>(&callback),
                           CL_PRINTF_BUFFERSIZE_ARM, 4096, 0});
  return list;
}

// Only the first device is asked; without one there is nothing to ask.
bool FirstDeviceSupportsPrintf(const CLSymbols& symbols, cl_uint num_devices, const cl_device_id* devices) {
  auto* const query = symbols.clGetDeviceInfo;
  if (!query || !devices || num_devices == 0) return false;
  char text[1024 + 1] = {};
  if (query(devices[0], CL_DEVICE_EXTENSIONS, 1024, text, nullptr) != CL_SUCCESS) return false;
  if (std::strstr(text, "cl_arm_printf")) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Can support cl_arm_printf\n\n");
    return true;
  }
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "Can not support cl_arm_printf\n\n");
  return false;
}

}  // namespace

// The written-out forwarding functions throw nothing: what might fail for
// want of memory (the driver's load, the extended properties, the trace
// hooks) is given up without touching the call itself.
cl_context clCreateContext(const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
                           void(CL_CALLBACK* pfn_notify)(const char* errinfo, const void* private_info, size_t cb,
                                                         void* user_data),
                           void* user_data, cl_int* errcode_ret) {
  VQ_CL_GUARD_STATUS
  VQ_CL_ENTRY_POINT(clCreateContext)
  if (!entry) VQ_CL_FAIL_CREATE
  std::vector<cl_context_properties> extended;
  const cl_context_properties* chosen = properties;
  if (FirstDeviceSupportsPrintf(symbols, num_devices, devices)) {
    extended =
        ExportGuarded(__func__, std::vector<cl_context_properties>(), [&] { return WithPrintfCallback(properties); });
    if (!extended.empty()) chosen = extended.data();
  }
  return entry(chosen, num_devices, devices, pfn_notify, user_data, errcode_ret);
}

cl_kernel clCreateKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret) {
  VQ_CL_GUARD_STATUS
  VQ_CL_ENTRY_POINT(clCreateKernel)
  if (!entry) VQ_CL_FAIL_CREATE
  cl_kernel kernel = entry(program, kernel_name, errcode_ret);
  symbols.handleCreateKernel.load(std::memory_order_acquire)(kernel, kernel_name);
  return kernel;
}

std::atomic<uint64_t> g_uKernelReleases{0};

cl_int clReleaseKernel(cl_kernel kernel) {
  VQ_CL_GUARD_STATUS
  g_uKernelReleases.fetch_add(1, std::memory_order_acq_rel);
  return gs_kDispatch.clReleaseKernel.load(std::memory_order_acquire)(kernel);
}

cl_int clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel, cl_uint work_dim,
                              const size_t* global_work_offset, const size_t* global_work_size,
                              const size_t* local_work_size, cl_uint num_events_in_wait_list,
                              const cl_event* event_wait_list, cl_event* event) {
  VQ_CL_GUARD_STATUS
  VQ_CL_ENTRY_POINT(clEnqueueNDRangeKernel)
  // The launch is marked also when the driver cannot take it.
  symbols.handleEnqueueNDRangeKernel.load(std::memory_order_acquire)(kernel, work_dim);
  if (!entry) VQ_CL_FAIL_STATUS
  return entry(command_queue, kernel, work_dim, global_work_offset, global_work_size, local_work_size,
               num_events_in_wait_list, event_wait_list, event);
}

cl_int clFlush(cl_command_queue command_queue) {
  VQ_CL_GUARD_STATUS
  VQ_CL_ENTRY_POINT(clFlush)
  if (!entry) VQ_CL_FAIL_STATUS
  const cl_int status = entry(command_queue);
  return symbols.handleFlushFinish.load(std::memory_order_acquire)(command_queue, status);
}

void CL_CALLBACK callback(const char* buffer, size_t length, size_t final, void* user_data) {
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "kernel printf callback\n");
  std::fwrite(buffer, 1, length, stdout);
}

}  // namespace VQ
