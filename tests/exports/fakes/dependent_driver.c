/* A stand-in driver that links against libtarv itself and defines only
   clGetPlatformIDs: looking its other entry points up reaches libtarv's own
   exports through the dependency. */
#include <CL/cl.h>

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  if (platforms && num_entries > 0) platforms[0] = (cl_platform_id)(size_t)0x77;
  if (num_platforms) *num_platforms = 7;
  return CL_SUCCESS;
}
