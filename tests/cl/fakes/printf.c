/* A stand-in driver for the printf extension: device 1 lists cl_arm_printf,
   device 2 does not, and the extension query of any other device fails.
   clCreateContext keeps what it was given for the test to look at. */
#include <CL/cl.h>
#include <string.h>

#define FAKE_MAX_PROPERTIES 64

static int g_device_queries;
static const cl_context_properties* g_properties;
static cl_context_properties g_copy[FAKE_MAX_PROPERTIES];
static int g_count;

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name, size_t param_value_size,
                                                void* param_value, size_t* param_value_size_ret) {
  ++g_device_queries;
  const char* text = NULL;
  if (device == (cl_device_id)1) text = "cl_khr_fp16 cl_arm_printf cl_khr_icd";
  if (device == (cl_device_id)2) text = "cl_khr_fp16 cl_khr_icd";
  if (!text || param_name != CL_DEVICE_EXTENSIONS) return CL_INVALID_DEVICE;
  if (param_value_size < strlen(text) + 1) return CL_INVALID_VALUE;
  memcpy(param_value, text, strlen(text) + 1);
  if (param_value_size_ret) *param_value_size_ret = strlen(text) + 1;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(
    const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
    void(CL_CALLBACK* pfn_notify)(const char*, const void*, size_t, void*), void* user_data, cl_int* errcode_ret) {
  g_properties = properties;
  g_count = 0;
  while (properties && g_count + 1 < FAKE_MAX_PROPERTIES) {
    const cl_context_properties key = properties[g_count];
    g_copy[g_count++] = key;
    if (key == 0) break;
    g_copy[g_count] = properties[g_count];
    ++g_count;
  }
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return (cl_context)0x1234;
}

#include "build_program.h"

/* For the test. */
int fake_device_queries(void) { return g_device_queries; }
const cl_context_properties* fake_properties_pointer(void) { return g_properties; }
int fake_properties(const cl_context_properties** copy) {
  *copy = g_copy;
  return g_count;
}
