/* With a driver that depends on libtarv, the entry points the driver lacks
   must answer their failure result rather than call libtarv again (which
   would recurse without end); the one it has is reached. */
#include <CL/cl.h>
#include <stdio.h>

int main(void) {
  cl_uint platforms = 0;
  cl_int query = clGetPlatformIDs(0, NULL, &platforms);
  cl_int finish = clFinish(NULL);
  printf("query %d (%u platforms), finish %d\n", (int)query, platforms, (int)finish);
  return query == CL_SUCCESS && platforms == 7 && finish == CL_OUT_OF_RESOURCES ? 0 : 1;
}
