/* Warms the OpenCL cache of a library that releases it at exit, uses
   OpenCL itself, and exits: the exit must succeed. */
#include <CL/cl.h>
#include <stdio.h>

int cache_warm(void);

int main(void) {
  int status = cache_warm();
  cl_uint platforms = 0;
  clGetPlatformIDs(0, NULL, &platforms);
  printf("cache warm: %d\n", status);
  return status == CL_SUCCESS ? 0 : 1;
}
