/*
 * Builds one OpenCL kernel through the forwarding functions, then repeats cheap driver calls on it
 * by a chosen road. MakeKernel runs first, and its non-null result is what both loops take.
 */
#include "BenchKernel.h"

namespace clbench {

cl_kernel MakeKernel() {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  if (VQ::clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return nullptr;
  if (VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) return nullptr;
  cl_int error = CL_SUCCESS;
  cl_context context = VQ::clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
  const char* source = "kernel void scale(int factor, global int* data) { data[get_global_id(0)] *= factor; }";
  cl_program program = VQ::clCreateProgramWithSource(context, 1, &source, nullptr, &error);
  if (VQ::clBuildProgram(program, 1, &device, "", nullptr, nullptr) != CL_SUCCESS) return nullptr;
  return VQ::clCreateKernel(program, "scale", &error);
}

void SetKernelArgs(Road road, cl_kernel kernel, int n) {
  // The pointer is chosen once, outside the loop, so both roads run the same loop and differ only
  // in the function reached.
  auto* const entry = road == Road::kForward ? &VQ::clSetKernelArg : VQ::CLSymbols::get().clSetKernelArg;
  // Index 0 is the kernel's factor, a 4-byte int like i.
  for (cl_int i = 0; i < n; ++i) entry(kernel, 0, sizeof(i), &i);
}

void RetainReleaseKernel(Road road, cl_kernel kernel, int n) {
  auto* const retain = road == Road::kForward ? &VQ::clRetainKernel : VQ::CLSymbols::get().clRetainKernel;
  auto* const release = road == Road::kForward ? &VQ::clReleaseKernel : VQ::CLSymbols::get().clReleaseKernel;
  // Retaining first keeps the count from reaching zero, and each pass leaves it where it began.
  for (int i = 0; i < n; ++i) {
    retain(kernel);
    release(kernel);
  }
}

}  // namespace clbench
