/* A stand-in driver for the program and kernel commands: programs and
   devices are plain numbers, builds are refused as chosen, device versions,
   binary statuses and query failures are set by the test, and kernel
   argument information is never answered. */
#include <CL/cl.h>
#include <stdint.h>
#include <string.h>

#define MAX_DEVICES 4
#define DEVICE(i) ((cl_device_id)(uintptr_t)(0xD000 + (i)))

/* Builds are refused from the start; a test that needs one to succeed calls
   fake_set_build(CL_SUCCESS) first. */
static cl_int g_build = CL_INVALID_BINARY;
/* An empty entry selects the default version text in clGetDeviceInfo. */
static char g_versions[MAX_DEVICES][160];
static cl_uint g_devices = 1;
/* Zero is none of the queries answered below, so no query is made to fail until the test names
   one. */
static cl_program_info g_failInfo;
/* Matches no device, since clGetDeviceInfo refuses negative indices anyway. */
static int g_failVersion = -1;
/* The initial zeros equal CL_SUCCESS, so binaries are accepted for a device until the test sets
   another status. */
static cl_int g_binaryStatus[MAX_DEVICES];
/* These counters run for the whole process and have no reset, so a test compares them with the
   values it read before its calls. */
static int g_createBinaryCalls, g_programReleases, g_buildCalls;
static cl_uint g_kernelsFilled = 2;
static size_t g_argSize;
static unsigned char g_argValue[16];
static int g_argNull;

static cl_int Answer(size_t size, void* value, size_t* size_ret, const void* data, size_t bytes) {
  /* Stored ahead of both checks, so a query with a null value, or with a buffer that is too small,
     still learns the size needed. */
  if (size_ret) *size_ret = bytes;
  if (!value) return CL_SUCCESS;
  if (size < bytes) return CL_INVALID_VALUE;
  memcpy(value, data, bytes);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint n, cl_platform_id* platforms, cl_uint* count) {
  if (platforms && n) platforms[0] = (cl_platform_id)(uintptr_t)0x9000;
  if (count) *count = 1;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id* devices,
                                               const char* options, void(CL_CALLBACK* notify)(cl_program, void*),
                                               void* user_data) {
  ++g_buildCalls;
  return g_build;
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramInfo(cl_program program, cl_program_info name, size_t size, void* value,
                                                 size_t* size_ret) {
  /* Tested before the switch, so a chosen query fails in its size form as well as in its value
     form. */
  if (name == g_failInfo) return CL_INVALID_PROGRAM;
  switch (name) {
    case CL_PROGRAM_NUM_DEVICES:
      return Answer(size, value, size_ret, &g_devices, sizeof(g_devices));
    case CL_PROGRAM_DEVICES: {
      cl_device_id devices[MAX_DEVICES];
      for (cl_uint i = 0; i < g_devices; ++i) devices[i] = DEVICE(i);
      return Answer(size, value, size_ret, devices, g_devices * sizeof(cl_device_id));
    }
    case CL_PROGRAM_BINARY_SIZES: {
      size_t sizes[MAX_DEVICES];
      /* Sizes are 4, 5, 6 and 7 bytes for devices 0 to 3. They must agree with what
         CL_PROGRAM_BINARIES writes, because callers allocate from them. */
      for (cl_uint i = 0; i < g_devices; ++i) sizes[i] = 4 + i;
      return Answer(size, value, size_ret, sizes, g_devices * sizeof(size_t));
    }
    case CL_PROGRAM_BINARIES: {
      /* Here value is an array of the caller's own buffers, and the bytes go where its pointers
         lead, so Answer, which copies one flat block, does not fit. */
      unsigned char** binaries = (unsigned char**)value;
      if (!binaries || size < g_devices * sizeof(unsigned char*)) return CL_INVALID_VALUE;
      /* Device 0 gets "AAAA" and device 1 "BBBBB", which shows a mixed-up order or length. A null
         pointer skips that device. */
      for (cl_uint i = 0; i < g_devices; ++i)
        if (binaries[i]) memset(binaries[i], 'A' + (int)i, 4 + i);
      return CL_SUCCESS;
    }
    case CL_PROGRAM_NUM_KERNELS: {
      /* Fixed at 2 and independent of g_kernelsFilled, so a test can make clCreateKernelsInProgram
         report a different number from this query. */
      size_t kernels = 2;
      return Answer(size, value, size_ret, &kernels, sizeof(kernels));
    }
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value,
                                                size_t* size_ret) {
  int index = (int)((uintptr_t)device - 0xD000);
  if (name != CL_DEVICE_VERSION || index < 0 || index >= MAX_DEVICES || index == g_failVersion)
    return CL_INVALID_DEVICE;
  const char* text = g_versions[index][0] ? g_versions[index] : "OpenCL 2.0 stand-in";
  size_t bytes = strlen(text) + 1;
  /* Answers success where Answer would refuse, and leaves size_ret unwritten; a reader must end
     the text itself. */
  if (value && size < bytes) {
    /* Fills the buffer, without a terminator, to test the reader. */
    memcpy(value, text, size);
    return CL_SUCCESS;
  }
  return Answer(size, value, size_ret, text, bytes);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBinary(cl_context context, cl_uint n,
                                                              const cl_device_id* devices, const size_t* lengths,
                                                              const unsigned char** binaries, cl_int* status,
                                                              cl_int* errcode_ret) {
  ++g_createBinaryCalls;
  /* The n devices index g_binaryStatus directly, so n must not exceed MAX_DEVICES. */
  for (cl_uint i = 0; i < n && status; ++i) status[i] = g_binaryStatus[i];
  /* The call succeeds even when a device's status is a failure, so the caller finds a rejected
     binary through the status array alone. */
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return (cl_program)(uintptr_t)0xB000;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program) {
  ++g_programReleases;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelArgInfo(cl_kernel kernel, cl_uint index, cl_kernel_arg_info name,
                                                   size_t size, void* value, size_t* size_ret) {
  return CL_KERNEL_ARG_INFO_NOT_AVAILABLE;
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
  g_argSize = size;
  /* Kept apart from the bytes because a null value leaves g_argValue as the previous call filled
     it. */
  g_argNull = value == NULL;
  /* At most 16 bytes are kept, while g_argSize holds the full size passed in. */
  if (value) memcpy(g_argValue, value, size < sizeof(g_argValue) ? size : sizeof(g_argValue));
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clCreateKernelsInProgram(cl_program program, cl_uint n, cl_kernel* kernels,
                                                         cl_uint* n_ret) {
  /* Writes the smaller of n and g_kernelsFilled handles. With n 2 and one filled, kernels[1] keeps
     whatever the caller had there. */
  for (cl_uint i = 0; i < n && i < g_kernelsFilled && kernels; ++i) kernels[i] = (cl_kernel)(uintptr_t)(0xC000 + i);
  if (n_ret) *n_ret = g_kernelsFilled;
  return CL_SUCCESS;
}

/* For the test. */
void fake_set_build(cl_int status) { g_build = status; }
void fake_set_version(int device, const char* text) {
  /* Copies at most 159 bytes, so the zero in the last byte stays. strncpy pads the rest with
     zeros, so a shorter text fully replaces a longer one. */
  strncpy(g_versions[device], text, sizeof(g_versions[device]) - 1);
}
/* Must stay within MAX_DEVICES: clGetProgramInfo fills local arrays of that size with this many
   entries. */
void fake_set_devices(cl_uint count) { g_devices = count; }
void fake_fail_program_info(cl_program_info name) { g_failInfo = name; }
void fake_fail_version(int device) { g_failVersion = device; }
void fake_set_binary_status(int device, cl_int status) { g_binaryStatus[device] = status; }
void fake_set_kernels_filled(cl_uint count) { g_kernelsFilled = count; }
int fake_create_binary_calls(void) { return g_createBinaryCalls; }
int fake_program_releases(void) { return g_programReleases; }
int fake_build_calls(void) { return g_buildCalls; }
size_t fake_last_arg(unsigned char* value, int* isNull) {
  /* Copies the whole 16-byte array whatever the argument's size was, so value must have room for
     16 bytes; the returned size tells how many the call set. */
  memcpy(value, g_argValue, sizeof(g_argValue));
  *isNull = g_argNull;
  return g_argSize;
}
