#include "cl/ZulTrace.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

#include "Config.h"
#include "ExportGuard.h"
#include "InitOrder.h"
#include "cl/OpenCL.h"

namespace {

const char kMarkerPath[] = "/sys/kernel/debug/tracing/trace_marker";

// Kernel handle text to the name given at the kernel's creation. Every
// thread that creates or launches kernels reaches it: each use holds the lock.
std::map<std::string, std::string> mapKernelName VQ_INIT_ORDER(VQ_INIT_KERNEL_NAMES);
std::mutex gs_kKernelNameLock;

// Built just after the map and so torn down just before it: kernels created
// or launched later (from another library's exit handler) find the hooks
// that do nothing, never the map that is gone.
struct CKernelNameHooksOff {
  ~CKernelNameHooksOff() {
    VQ::CLSymbols& symbols = VQ::CLSymbols::get();
    symbols.handleCreateKernel.store(::handleCreateKernelNULL, std::memory_order_release);
    symbols.handleEnqueueNDRangeKernel.store(::handleEnqueueNDRangeKernelNULL, std::memory_order_release);
  }
} gs_kKernelNameHooksOff VQ_INIT_ORDER(VQ_INIT_KERNEL_NAMES);

// The entry of a kernel, made empty when there is none; the lock is held.
std::string& KernelNameEntry(cl_kernel kernel) { return mapKernelName[clGetKernelAddress(kernel)]; }

std::string CopyKernelName(cl_kernel kernel) {
  std::lock_guard<std::mutex> lock(gs_kKernelNameLock);
  return KernelNameEntry(kernel);
}

// Formats a marker into 511 characters at most and writes it.
__attribute__((format(printf, 1, 2))) void WriteMarker(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  cl_write(text);
}

}  // namespace

int cl_write(const char* text) {
  FILE* file = std::fopen(kMarkerPath, "w");
  if (!file) return -1;
  int result = 0;
  if (std::fputs(text, file) < 0) {
    result = -1;
  } else if (std::fflush(file) != 0) {
    result = -1;
  }
  std::fclose(file);
  return result;
}

void clClearKernelNameMap() {
  std::lock_guard<std::mutex> lock(gs_kKernelNameLock);
  mapKernelName.clear();
}

void clSaveKernelName(cl_kernel kernel, const char* name) {
  std::lock_guard<std::mutex> lock(gs_kKernelNameLock);
  KernelNameEntry(kernel) = name ? name : "";
}

const char* clGetKernelName(cl_kernel kernel) {
  std::lock_guard<std::mutex> lock(gs_kKernelNameLock);
  return KernelNameEntry(kernel).c_str();
}

void clForgetKernelName(cl_kernel kernel) {
  std::lock_guard<std::mutex> lock(gs_kKernelNameLock);
  mapKernelName.erase(clGetKernelAddress(kernel));
}

std::string clGetKernelAddress(cl_kernel kernel) {
  char text[2 + 2 * sizeof(uintptr_t) + 1];
  std::snprintf(text, sizeof(text), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(kernel));
  return text;
}

// The hooks run inside forwarded calls: a marker that cannot be made for
// want of memory is left out, the call goes on.
void handleCreateKernelProfile(cl_kernel kernel, const char* kernel_name) {
  VQ::ExportGuardedVoid(__func__, [&] {
    // A creation the driver rejected may come without a name.
    const char* name = kernel_name ? kernel_name : "";
    clSaveKernelName(kernel, name);
    const int tid = gettid();
    WriteMarker("B|%d|clCreateKernel,kernel_name=%s,kernel_address=%s", tid, name, clGetKernelAddress(kernel).c_str());
    WriteMarker("E|%d", tid);
  });
}

void handleCreateKernelNULL(cl_kernel kernel, const char* kernel_name) {}

void handleEnqueueNDRangeKernelProfile(cl_kernel kernel, cl_uint work_dim) {
  VQ::ExportGuardedVoid(__func__, [&] {
    const int tid = gettid();
    const std::string name = CopyKernelName(kernel);
    WriteMarker("B|%d|clEnqueueNDRangeKernel,kernel=%s,work_dim=%d,kernel_address=%s", tid, name.c_str(),
                static_cast<int>(work_dim), clGetKernelAddress(kernel).c_str());
    WriteMarker("E|%d", tid);
  });
}

void handleEnqueueNDRangeKernelNULL(cl_kernel kernel, cl_uint work_dim) {}

cl_int handleFlushFinishReal(cl_command_queue queue, cl_int status) { return VQ::clFinish(queue); }

cl_int handleFlushFinishNULL(cl_command_queue queue, cl_int status) { return status; }

namespace VQ {

void CLSymbols::zul_systrace() {
  handleCreateKernel.store(handleCreateKernelNULL, std::memory_order_release);
  handleEnqueueNDRangeKernel.store(handleEnqueueNDRangeKernelNULL, std::memory_order_release);
  handleFlushFinish.store(handleFlushFinishNULL, std::memory_order_release);
  const uint32_t control = CConfig::GetInstance().m_uiControl.load(std::memory_order_relaxed);
  if (control & VQ_CONTROL_TRACE_MARKERS) {
    clClearKernelNameMap();
    handleCreateKernel.store(handleCreateKernelProfile, std::memory_order_release);
    handleEnqueueNDRangeKernel.store(handleEnqueueNDRangeKernelProfile, std::memory_order_release);
  }
  if (control & VQ_CONTROL_FLUSH_FINISH) handleFlushFinish.store(handleFlushFinishReal, std::memory_order_release);
}

}  // namespace VQ
