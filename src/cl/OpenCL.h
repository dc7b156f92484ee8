// The OpenCL driver binding: the process-wide driver table, and one
// forwarding function per OpenCL entry point, the only road to the driver.
#pragma once
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include "cl/Layer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "cl/ZulTrace.h"

namespace VQ {

using HandleCreateKernelFn = void (*)(cl_kernel kernel, const char* kernel_name);
using HandleEnqueueNDRangeKernelFn = void (*)(cl_kernel kernel, cl_uint work_dim);
using HandleFlushFinishFn = cl_int (*)(cl_command_queue queue, cl_int status);

// The driver's entry points, one slot each, and the three trace hooks.
// The driver is loaded at most once per process and never closed.
class CLSymbols {
 public:
  // The one instance; built on first use, it does not load the driver. It
  // is never destroyed: calls made while the process exits, after the
  // library's own teardown, still reach the driver.
  static CLSymbols& get() {
    alignas(CLSymbols) static unsigned char gs_kStorage[sizeof(CLSymbols)];
    static CLSymbols* const gs_pkInstance = new (gs_kStorage) CLSymbols();
    return *gs_pkInstance;
  }

  // Loads the driver once per process (trying each driver name in order);
  // true when one is loaded. Threads that arrive while the load runs wait
  // for it, so none sees a half-filled table.
  bool load_default() {
    if (m_bLoadDone.load(std::memory_order_acquire)) return m_loadState.second;
    return load_first();
  }
  // Opens one library and fills every slot from it; true when it opened.
  bool load(const std::string& path);
  // Chooses the trace hooks from the control bits as they stand now.
  void zul_systrace();

  // The slots: empty, or the address the driver exports under that name.
#define CL_ENTRY(shape, ret, name, params, args, ...) ret(CL_API_CALL* name) params = nullptr;
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY

  // Read by the forwarding functions on every thread while zul_systrace may
  // rewrite them: atomic, so no call goes through a torn pointer.
  std::atomic<HandleCreateKernelFn> handleCreateKernel{handleCreateKernelNULL};
  std::atomic<HandleEnqueueNDRangeKernelFn> handleEnqueueNDRangeKernel{handleEnqueueNDRangeKernelNULL};
  std::atomic<HandleFlushFinishFn> handleFlushFinish{handleFlushFinishNULL};

  // first: a load was attempted; second: a driver is loaded.
  std::pair<bool, bool> m_loadState{false, false};

  CLSymbols(const CLSymbols&) = delete;
  CLSymbols& operator=(const CLSymbols&) = delete;

 private:
  CLSymbols() = default;
  ~CLSymbols() = delete;
  bool load_first();
  // Points the forwarding functions' table at the slots as they stand.
  void fill_dispatch();

  std::once_flag m_kLoadOnce;
  std::atomic<bool> m_bLoadDone{false};
};

// True when a driver is loaded that exports clBuildProgram; then also
// chooses the trace hooks again.
bool opencl_is_available();

// The forwarding functions, with the OpenCL names and signatures. Call them
// qualified (VQ::clFinish): argument-dependent lookup also finds the OpenCL
// headers' own declarations.
#define CL_ENTRY(shape, ret, name, params, args, ...) ret name params;
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY

// How many kernel releases have been passed on (counted before each goes
// to the driver): a kernel's handle can name another kernel only after
// this count has grown.
extern std::atomic<uint64_t> g_uKernelReleases;
inline uint64_t KernelReleases() { return g_uKernelReleases.load(std::memory_order_acquire); }

// The printf callback that clCreateContext hands to a driver that supports
// cl_arm_printf: writes the kernel's output to standard output.
void CL_CALLBACK callback(const char* buffer, size_t length, size_t final, void* user_data);

}  // namespace VQ
