/* A library that keeps OpenCL objects in a static cache and releases them
   from an exit handler registered when it is loaded, as math libraries do:
   its releases come after the OpenCL library it uses has torn itself down.
   It prints the four answers it got (0 0 0 0 from the driver itself). */
#include <CL/cl.h>
#include <stdio.h>
#include <stdlib.h>

static cl_context gs_context;
static cl_command_queue gs_queue;
static cl_mem gs_buffer;

static void release_cache(void) {
  cl_int buffer = clReleaseMemObject(gs_buffer);
  cl_int queue = clReleaseCommandQueue(gs_queue);
  cl_int context = clReleaseContext(gs_context);
  cl_uint platforms = 0;
  cl_int query = clGetPlatformIDs(0, NULL, &platforms);
  printf("cache released (%d %d %d %d)\n", buffer, queue, context, query);
  fflush(stdout);
}

__attribute__((constructor)) static void watch_exit(void) { atexit(release_cache); }

int cache_warm(void) {
  cl_platform_id platform;
  cl_device_id device;
  cl_int status = clGetPlatformIDs(1, &platform, NULL);
  if (status == CL_SUCCESS) status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, NULL);
  if (status != CL_SUCCESS) return status;
  gs_context = clCreateContext(NULL, 1, &device, NULL, NULL, &status);
  if (status == CL_SUCCESS) gs_queue = clCreateCommandQueue(gs_context, device, 0, &status);
  if (status == CL_SUCCESS) gs_buffer = clCreateBuffer(gs_context, CL_MEM_READ_WRITE, 4096, NULL, &status);
  return status;
}
