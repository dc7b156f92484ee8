/*
 * Builds one OpenCL context, queue and program for the whole suite and runs kernels on them. Setup
 * goes from platform to device, context, queue and program, since each call needs the result of an
 * earlier one. The handles are static, so all tests of the suite share them. CreateKernel takes
 * kernels from the built program, and RunAdd sends one through the queue and checks its output.
 */
#include "PoclFixture.h"

namespace cltest {

// In conv a global width of 4 turns the point (1, 2) into index 1 + 2 * 4 = 9. Neither kernel
// checks bounds, so each buffer needs an element for every work item.
const char kKernelSource[] = R"(
kernel void add(global const int* a, global const int* b, global int* c) {
  size_t i = get_global_id(0);
  c[i] = a[i] + b[i];
}
kernel void conv(global const int* a, global int* c) {
  size_t i = get_global_id(0) + get_global_id(1) * get_global_size(0);
  c[i] = 2 * a[i];
}
)";

// Null until setup gets that far, which lets teardown skip what was never created.
cl_platform_id PoclTest::ms_platform = nullptr;
cl_device_id PoclTest::ms_device = nullptr;
cl_context PoclTest::ms_context = nullptr;
cl_command_queue PoclTest::ms_queue = nullptr;
cl_program PoclTest::ms_program = nullptr;

void PoclTest::SetUpTestSuite() {
  ASSERT_EQ(VQ::clGetPlatformIDs(1, &ms_platform, nullptr), CL_SUCCESS) << "the real driver must be installed";
  ASSERT_EQ(VQ::clGetDeviceIDs(ms_platform, CL_DEVICE_TYPE_ALL, 1, &ms_device, nullptr), CL_SUCCESS);
  // Starts as a value other than CL_SUCCESS, so a call that stores no status fails the check.
  cl_int error = 1;
  ms_context = VQ::clCreateContext(nullptr, 1, &ms_device, nullptr, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  // No properties means an in-order queue: RunAdd relies on this when it reads right after the
  // launch without waiting for an event.
  ms_queue = VQ::clCreateCommandQueue(ms_context, ms_device, 0, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  const char* sources[] = {kKernelSource};
  ms_program = VQ::clCreateProgramWithSource(ms_context, 1, sources, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  ASSERT_EQ(VQ::clBuildProgram(ms_program, 1, &ms_device, "", nullptr, nullptr), CL_SUCCESS);
}

void PoclTest::TearDownTestSuite() {
  if (ms_program) VQ::clReleaseProgram(ms_program);
  if (ms_queue) VQ::clReleaseCommandQueue(ms_queue);
  if (ms_context) VQ::clReleaseContext(ms_context);
}

// The caller owns the kernel and has to release it. A failure is reported, and null comes back.
cl_kernel PoclTest::CreateKernel(const char* name) {
  cl_int error = 1;
  cl_kernel kernel = VQ::clCreateKernel(ms_program, name, &error);
  EXPECT_EQ(error, CL_SUCCESS) << name;
  return kernel;
}

// Element 3 adds 3 and 3000 and must give 3003, that is 1001 * 3. The results start at -1, which
// no sum equals. n must be above zero, as OpenCL refuses empty buffers.
void PoclTest::RunAdd(cl_kernel kernel, size_t n, cl_event* event) {
  std::vector<cl_int> a(n), b(n), c(n, -1);
  for (size_t i = 0; i < n; ++i) {
    a[i] = static_cast<cl_int>(i);
    b[i] = static_cast<cl_int>(1000 * i);
  }
  cl_int error = 1;
  const size_t bytes = n * sizeof(cl_int);
  cl_mem buffers[3] = {VQ::clCreateBuffer(ms_context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes, a.data(), &error),
                       VQ::clCreateBuffer(ms_context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes, b.data(), &error),
                       VQ::clCreateBuffer(ms_context, CL_MEM_WRITE_ONLY, bytes, nullptr, &error)};
  ASSERT_EQ(error, CL_SUCCESS);
  for (cl_uint i = 0; i < 3; ++i) ASSERT_EQ(VQ::clSetKernelArg(kernel, i, sizeof(cl_mem), &buffers[i]), CL_SUCCESS);
  ASSERT_EQ(VQ::clEnqueueNDRangeKernel(ms_queue, kernel, 1, nullptr, &n, nullptr, 0, nullptr, event), CL_SUCCESS);
  // The blocking read returns once the data is in c, so the loop below can compare at once.
  ASSERT_EQ(VQ::clEnqueueReadBuffer(ms_queue, buffers[2], CL_TRUE, 0, bytes, c.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(c[i], static_cast<cl_int>(1001 * i)) << i;
  for (cl_mem buffer : buffers) EXPECT_EQ(VQ::clReleaseMemObject(buffer), CL_SUCCESS);
}

}  // namespace cltest
