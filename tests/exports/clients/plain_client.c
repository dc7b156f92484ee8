/* An ordinary OpenCL program, built against the system's OpenCL library and
   nothing of this project: it scales a vector with a kernel that uses local
   memory and prints what it saw. Run directly, with libtarv preloaded and
   with libtarv in place of libOpenCL.so.1, it must print the same. */
#include <CL/cl.h>
#include <stdio.h>
#include <string.h>

/* Runs one kernel over 256 floats in work-groups of 64 and checks the output against values
   computed on the host. The data goes from the host array into buffer a, through local memory into
   buffer b, and back by a blocking read that waits on the launch's event. Setup and launch errors
   end the program at once through CHECK, while wrong elements are counted and decide the exit
   code. */
#define N 256
#define LOCAL 64

/* Each work-item puts its input in its own slot of tile and reads the mirrored slot, which another
   item of the group wrote. The barrier makes those writes visible first; without it an item could
   read a slot not yet filled. */
static const char* kSource =
    "__kernel void scale(__global const float* in, __global float* out, float k, __local float* tile) {\n"
    "  size_t g = get_global_id(0), l = get_local_id(0);\n"
    "  tile[l] = in[g];\n"
    "  barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  out[g] = tile[get_local_size(0) - 1 - l] * k;\n"
    "}\n";

#define CHECK(what, status)                           \
  do {                                                \
    if ((status) != CL_SUCCESS) {                     \
      printf("%s failed: %d\n", what, (int)(status)); \
      return 1;                                       \
    }                                                 \
  } while (0)

int main(void) {
  cl_platform_id platform;
  cl_uint platforms = 0;
  cl_int status = clGetPlatformIDs(1, &platform, &platforms);
  CHECK("clGetPlatformIDs", status);
  cl_device_id device;
  CHECK("clGetDeviceIDs", clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, NULL));
  char name[256] = {0};
  /* One byte is held back, so the zeroed array stays terminated however long the name is. */
  CHECK("clGetDeviceInfo", clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, NULL));
  printf("device found: %s\n", name[0] ? "yes" : "no");

  cl_context context = clCreateContext(NULL, 1, &device, NULL, NULL, &status);
  CHECK("clCreateContext", status);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
  CHECK("clCreateCommandQueue", status);
  float in[N], out[N];
  for (int i = 0; i < N; ++i) in[i] = (float)i;
  cl_mem a = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof(in), in, &status);
  CHECK("clCreateBuffer in", status);
  cl_mem b = clCreateBuffer(context, CL_MEM_WRITE_ONLY, sizeof(out), NULL, &status);
  CHECK("clCreateBuffer out", status);
  cl_program program = clCreateProgramWithSource(context, 1, &kSource, NULL, &status);
  CHECK("clCreateProgramWithSource", status);
  CHECK("clBuildProgram", clBuildProgram(program, 1, &device, "", NULL, NULL));
  cl_kernel kernel = clCreateKernel(program, "scale", &status);
  CHECK("clCreateKernel", status);
  const float k = 3.0f;
  CHECK("clSetKernelArg 0", clSetKernelArg(kernel, 0, sizeof(cl_mem), &a));
  CHECK("clSetKernelArg 1", clSetKernelArg(kernel, 1, sizeof(cl_mem), &b));
  CHECK("clSetKernelArg 2", clSetKernelArg(kernel, 2, sizeof(float), &k));
  /* A null value with a size reserves local memory for each work-group: 64 floats, one per
     work-item, which covers the indices 0 to 63 that the kernel uses. */
  CHECK("clSetKernelArg 3", clSetKernelArg(kernel, 3, LOCAL * sizeof(float), NULL));
  const size_t global = N, local = LOCAL;
  cl_event done;
  CHECK("clEnqueueNDRangeKernel", clEnqueueNDRangeKernel(queue, kernel, 1, NULL, &global, &local, 0, NULL, &done));
  CHECK("clEnqueueReadBuffer", clEnqueueReadBuffer(queue, b, CL_TRUE, 0, sizeof(out), out, 1, &done, NULL));
  cl_int state = 0;
  /* The blocking read waited on this event, so the launch has finished and the state is
     CL_COMPLETE, which is 0. */
  CHECK("clGetEventInfo", clGetEventInfo(done, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, NULL));
  printf("launch state: %d\n", (int)state);
  double sum = 0;
  int wrong = 0;
  for (int i = 0; i < N; ++i) {
    const int tile = i / LOCAL, l = i % LOCAL;
    /* The mirrored index within the tile, times k. For i = 70, tile is 1 and l is 6, so the input
       was 64 + 63 - 6 = 121 and the result is 363. Such small whole numbers are exact in a float,
       so comparing with != is sound. */
    const float want = (float)(tile * LOCAL + LOCAL - 1 - l) * k;
    wrong += out[i] != want;
    sum += out[i];
  }
  /* Mirroring only reorders the inputs, so a correct run sums to 3 * (0 + ... + 255) = 97920.0. */
  printf("sum %.1f, wrong %d\n", sum, wrong);
  /* A call the driver refuses comes back with the driver's own error. */
  printf("bad release: %d\n", (int)clReleaseMemObject(NULL));
  clReleaseEvent(done);
  clReleaseKernel(kernel);
  clReleaseProgram(program);
  clReleaseMemObject(b);
  clReleaseMemObject(a);
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
  return wrong != 0;
}
