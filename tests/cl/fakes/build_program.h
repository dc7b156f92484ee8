/* clBuildProgram of a stand-in driver: its presence makes OpenCL available. */
#pragma once
#include <CL/cl.h>

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list,
                                               const char* options,
                                               void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data),
                                               void* user_data) {
  return CL_SUCCESS;
}
