#include "ClDriver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace apitest {

bool ClDriver::Load() {
  void* loader = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!loader) return false;
  bool complete = true;
#define API_CL_LOOKUP(name)                                         \
  name = reinterpret_cast<decltype(&::name)>(dlsym(loader, #name)); \
  complete = complete && name != nullptr;
  API_CL_FUNCTIONS(API_CL_LOOKUP)
#undef API_CL_LOOKUP
  return complete;
}

#define CL_OK(call) ASSERT_EQ((call), CL_SUCCESS)

ClObjects::~ClObjects() {
  if (kernel) cl.clReleaseKernel(kernel);
  if (program) cl.clReleaseProgram(program);
  if (buffer) cl.clReleaseMemObject(buffer);
  if (queue) cl.clReleaseCommandQueue(queue);
  if (context) cl.clReleaseContext(context);
}

void ClObjects::Make() {
  cl_platform_id platform;
  CL_OK(cl.clGetPlatformIDs(1, &platform, nullptr));
  CL_OK(cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr));
  props[0] = CL_CONTEXT_PLATFORM;
  props[1] = reinterpret_cast<cl_context_properties>(platform);
  cl_int error = 0;
  context = cl.clCreateContext(props, 1, &device, nullptr, nullptr, &error);
  CL_OK(error);
  queue = cl.clCreateCommandQueue(context, device, 0, &error);
  CL_OK(error);
  buffer = cl.clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &error);
  CL_OK(error);
  program = cl.clCreateProgramWithSource(context, 1, &source, nullptr, &error);
  CL_OK(error);
  CL_OK(cl.clBuildProgram(program, 1, &device, "", nullptr, nullptr));
  kernel = cl.clCreateKernel(program, kernelName, &error);
  CL_OK(error);
}

void ClObjects::RecordQueue(Tarv_TreeNode* node) {
  ASSERT_EQ(Tarv_AttachclCreateContext(node, props, 1, &device, context), 0);
  ASSERT_EQ(Tarv_AttachclCreateCommandQueue(node, context, device, 0, queue), 0);
}

void ClObjects::RecordKernel(Tarv_TreeNode* node) { RecordBuild(node, device, kernelName, kernel); }

void ClObjects::RecordBuild(Tarv_TreeNode* node, cl_device_id buildDevice, const char* name, cl_kernel made) {
  ASSERT_EQ(Tarv_AttachclCreateProgramWithSource(node, context, 1, &source, nullptr, program), 0);
  ASSERT_EQ(Tarv_AttachclBuildProgram(node, program, 1, &buildDevice, ""), 0);
  ASSERT_EQ(Tarv_AttachclCreateKernel(node, program, name, made), 0);
}

}  // namespace apitest
