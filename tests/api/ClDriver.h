// The real OpenCL driver, reached by the tests through the loader's own
// functions (looked up in it, so no other library's entry points stand in).
#pragma once
#include <tarv/tarv.h>

#include "HalfProcess.h"

#include <string>
#include <vector>

namespace apitest {

// The leak checker's setting for a process on the real driver, which leaves
// the driver's own leaks out; the replay halves get it too.
inline const std::string kPoclLsan = TARV_POCL_LSAN;

struct ClDriver {
  // clang-format off
#define API_CL_FUNCTIONS(X)    \
  X(clGetPlatformIDs)          \
  X(clGetDeviceIDs)            \
  X(clCreateContext)           \
  X(clCreateCommandQueue)      \
  X(clCreateBuffer)            \
  X(clCreateProgramWithSource) \
  X(clBuildProgram)            \
  X(clCreateKernel)            \
  X(clSetKernelArg)            \
  X(clEnqueueWriteBuffer)      \
  X(clEnqueueNDRangeKernel)    \
  X(clEnqueueReadBuffer)       \
  X(clFinish)                  \
  X(clReleaseEvent)            \
  X(clReleaseKernel)           \
  X(clReleaseProgram)          \
  X(clReleaseMemObject)        \
  X(clReleaseCommandQueue)     \
  X(clReleaseContext)          \
  X(clEnqueueMapBuffer)        \
  X(clEnqueueUnmapMemObject)
  // clang-format on
#define API_CL_POINTER(name) decltype(&::name) name = nullptr;
  API_CL_FUNCTIONS(API_CL_POINTER)
#undef API_CL_POINTER

  // Loads the loader; false when it or one of the functions is missing.
  bool Load();
};

// Objects of the real driver: a context and a queue on the first device, a
// buffer of bytes, a program built from source and its kernel of that
// name; released with this. The Record functions record their making into
// a node, as it was made.
struct ClObjects {
  ClObjects(ClDriver& driver, const char* programSource, const char* name, size_t size)
      : cl(driver), source(programSource), kernelName(name), bytes(size) {}
  ~ClObjects();
  ClObjects(const ClObjects&) = delete;
  ClObjects& operator=(const ClObjects&) = delete;

  // Fails the test when the driver refuses.
  void Make();
  // The context and its queue.
  void RecordQueue(Tarv_TreeNode* node);
  // The program, its build and the kernel.
  void RecordKernel(Tarv_TreeNode* node);
  // The program built for one device, and its kernel of that name, made.
  void RecordBuild(Tarv_TreeNode* node, cl_device_id buildDevice, const char* name, cl_kernel made);

  ClDriver& cl;
  const char* source;
  const char* kernelName;
  size_t bytes;
  cl_context_properties props[3] = {};
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_mem buffer = nullptr;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
};

}  // namespace apitest
