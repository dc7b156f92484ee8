/* A stand-in driver that tells which one it is: clGetPlatformIDs answers
   FAKE_ID platforms. Built without clBuildProgram when FAKE_NO_BUILD is set,
   so it exports only some entry points. */
#include <CL/cl.h>

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  if (platforms && num_entries > 0) platforms[0] = (cl_platform_id)(size_t)FAKE_ID;
  if (num_platforms) *num_platforms = FAKE_ID;
  return CL_SUCCESS;
}

#ifndef FAKE_NO_BUILD
#include "build_program.h"
#endif
