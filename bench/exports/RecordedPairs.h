// A launch-heavy OpenCL workload made through the exported entry points, so
// that a pushed node records it: a context, a queue, one buffer and a kernel
// over it, then N calls that set an argument and launch, alternately. Shared
// by the recording, replay and record-stream benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <CL/cl.h>

namespace clbench {

struct Workload {
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  cl_mem buffer = nullptr;
  static constexpr size_t kElements = 64;

  bool Make() {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return false;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) return false;
    cl_int status = CL_SUCCESS;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    queue = clCreateCommandQueue(context, device, 0, &status);
    const char* source = "kernel void add(global int* data, int k) { data[get_global_id(0)] += k; }";
    program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    if (clBuildProgram(program, 1, &device, "", nullptr, nullptr) != CL_SUCCESS) return false;
    kernel = clCreateKernel(program, "add", &status);
    buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, kElements * sizeof(int), nullptr, &status);
    return clSetKernelArg(kernel, 0, sizeof(buffer), &buffer) == CL_SUCCESS;
  }
  // n calls: set the second argument, launch, alternately; a finish every
  // 1000 launches keeps the queue short.
  void Launches(int64_t n) {
    const size_t global = kElements;
    for (int64_t i = 0; i < n / 2; ++i) {
      const int k = static_cast<int>(i & 7);
      clSetKernelArg(kernel, 1, sizeof(k), &k);
      clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
      if (i % 1000 == 999) clFinish(queue);
    }
    clFinish(queue);
  }
};

}  // namespace clbench
