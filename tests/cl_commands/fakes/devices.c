/* A stand-in driver with awkward devices: its device query names more
   devices than it writes, device 1 has a name that fills the whole query
   buffer without a terminator, and the version query of device 2 fails.
   Its handles are small numbers it hands out itself. */
#include <CL/cl.h>
#include <string.h>

#include "../../cl/fakes/build_program.h"

#define FAKE_DEVICES 40
/* Handles run from 0x100 to 0x127; clGetDeviceInfo subtracts 0x100 to get the index back. */
#define FAKE_DEVICE(i) ((cl_device_id)(size_t)(0x100 + (i)))

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  if (platforms && num_entries > 0) platforms[0] = (cl_platform_id)(size_t)0x10;
  if (num_platforms) *num_platforms = 1;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries,
                                               cl_device_id* devices, cl_uint* num_devices) {
  /* Writes the smaller of num_entries and 40 handles, and none for a null list. */
  for (cl_uint i = 0; devices && i < num_entries && i < FAKE_DEVICES; ++i) devices[i] = FAKE_DEVICE(i);
  /* The full count is reported whatever was written: with num_entries 16, sixteen handles are
     stored and 40 is returned, so a caller must limit its loop to its own capacity. */
  if (num_devices) *num_devices = FAKE_DEVICES;
  return CL_SUCCESS;
}

static cl_int Text(const char* text, size_t size, void* value) {
  /* The terminator counts: "OpenCL 1.2 fake" has 15 characters and needs 16 bytes. A smaller
     buffer is refused and left untouched. */
  size_t length = strlen(text) + 1;
  if (length > size) return CL_INVALID_VALUE;
  memcpy(value, text, length);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value,
                                                size_t* size_ret) {
  /* A handle below 0x100 wraps round to a huge unsigned value, so the single upper check refuses
     it too. */
  size_t index = (size_t)device - 0x100;
  if (index >= FAKE_DEVICES || !value) return CL_INVALID_DEVICE;
  if (name == CL_DEVICE_NAME) {
    if (index == 1) {
      memset(value, 'N', size);
      return CL_SUCCESS;
    }
    char text[32] = "fake-device-00";
    /* Positions 12 and 13 are the two zeros of the template; index 37 gives "fake-device-37". */
    text[12] = (char)('0' + index / 10);
    text[13] = (char)('0' + index % 10);
    return Text(text, size, value);
  }
  if (name == CL_DEVICE_VERSION) return index == 2 ? CL_DEVICE_NOT_AVAILABLE : Text("OpenCL 1.2 fake", size, value);
  return CL_INVALID_VALUE;
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(const cl_context_properties* properties, cl_uint num_devices,
                                                    const cl_device_id* devices,
                                                    void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*),
                                                    void* user_data, cl_int* errcode_ret) {
  if (errcode_ret) *errcode_ret = num_devices ? CL_SUCCESS : CL_INVALID_VALUE;
  /* The handle carries the device count, so a context made for 3 devices is 0x203. */
  return num_devices ? (cl_context)(size_t)(0x200 + num_devices) : NULL;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context) { return CL_SUCCESS; }
