// The real OpenCL driver, reached by the tests through the loader's own
// functions (looked up in it, so no other library's entry points stand in).
#pragma once
#include <tarv/tarv.h>

#include "HalfProcess.h"

#include <string>
#include <vector>

namespace apitest {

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

}  // namespace apitest
