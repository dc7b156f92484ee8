// The real OpenCL driver, reached by the tests through the loader's own
// functions (looked up in it, so no other library's entry points stand in),
// and the re-run of this test program for the halves that replay.
#pragma once
#include <tarv/tarv.h>

#include <string>
#include <vector>

namespace apitest {

struct ClDriver {
#define API_CL_FUNCTIONS(X)                                                                                        \
  X(clGetPlatformIDs)                                                                                              \
  X(clGetDeviceIDs)                                                                                                \
  X(clCreateContext) X(clCreateCommandQueue) X(clCreateBuffer) X(clCreateProgramWithSource) X(clBuildProgram)      \
      X(clCreateKernel) X(clSetKernelArg) X(clEnqueueWriteBuffer) X(clEnqueueNDRangeKernel) X(clEnqueueReadBuffer) \
          X(clFinish) X(clReleaseEvent) X(clReleaseKernel) X(clReleaseProgram) X(clReleaseMemObject)               \
              X(clReleaseCommandQueue) X(clReleaseContext)
#define API_CL_POINTER(name) decltype(&::name) name = nullptr;
  API_CL_FUNCTIONS(API_CL_POINTER)
#undef API_CL_POINTER

  // Loads the loader; false when it or one of the functions is missing.
  bool Load();
};

// The environment variable naming the record a replay half works on.
extern const char kRecordVariable[];

// Runs this program again with only the tests of filter, the record
// variable set to record and the extra "NAME=value" entries; the exit
// status, or -1 when it could not run.
int RunHalf(const std::string& filter, const std::string& record, const std::vector<std::string>& environment = {});

// The record of a replay half; empty in a normal run.
std::string HalfRecord();

#define REPLAY_HALF_ONLY() \
  if (apitest::HalfRecord().empty()) GTEST_SKIP() << "run by its recording test in a process of its own"

}  // namespace apitest
