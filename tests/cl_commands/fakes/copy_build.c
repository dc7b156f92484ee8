/* A stand-in driver for building the copy kernel: builds and kernel
   creations fail as many times as the test asks, the build log has the size
   the test sets, and every program and kernel release is noted in order.
   Its handles are small numbers it hands out itself. */
#include <CL/cl.h>
#include <stdint.h>
#include <string.h>

/* Counts down: a refused clBuildProgram uses up one, so fake_set(1, 0, 16) makes the first build
   fail and the second succeed. gs_kernelFailures works the same way for clCreateKernel. */
static int gs_buildFailures;
static int gs_kernelFailures;
static size_t gs_logSize = 16;
/* Programs created minus programs released. fake_set leaves it alone, so a balance left by one
   test carries into the next. */
static int gs_livePrograms;
/* One letter per release in call order, kept as a C string: a kernel released before its program
   reads "KP". */
static char gs_releases[64];

void fake_set(int buildFailures, int kernelFailures, size_t logSize) {
  gs_buildFailures = buildFailures;
  gs_kernelFailures = kernelFailures;
  gs_logSize = logSize;
  gs_releases[0] = 0;
}
int fake_live_programs(void) { return gs_livePrograms; }
const char* fake_releases(void) { return gs_releases; }

static void Note(char what) {
  size_t length = strlen(gs_releases);
  /* Needs room for the letter and a new terminator. At 63 letters the sum is 64, the array is
     full, and later releases are dropped from the string. */
  if (length + 1 < sizeof(gs_releases)) {
    gs_releases[length] = what;
    gs_releases[length + 1] = 0;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  if (platforms && num_entries > 0) platforms[0] = (cl_platform_id)(size_t)0x10;
  if (num_platforms) *num_platforms = 1;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                              const size_t* lengths, cl_int* errcode_ret) {
  /* Repeated calls return the same handle, 0x300, so this count is what shows a second program
     that was not released. */
  ++gs_livePrograms;
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return (cl_program)(size_t)0x300;
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list,
                                               const char* options,
                                               void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data),
                                               void* user_data) {
  if (gs_buildFailures > 0) {
    --gs_buildFailures;
    return CL_BUILD_PROGRAM_FAILURE;
  }
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                      cl_program_build_info name, size_t size, void* value,
                                                      size_t* size_ret) {
  if (name != CL_PROGRAM_BUILD_LOG) return CL_INVALID_VALUE;
  /* The size is stored before the value is looked at, so a caller can ask for it with a null value
     and then allocate. */
  if (size_ret) *size_ret = gs_logSize;
  if (!value) return CL_SUCCESS;
  if (size < gs_logSize) return CL_INVALID_VALUE;
  /* Filled to the end, without a terminator. */
  memset(value, 'L', gs_logSize);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret) {
  if (gs_kernelFailures > 0) {
    /* Used up before returning, so a caller that retries reaches the success path once the
       requested failures are spent. */
    --gs_kernelFailures;
    if (errcode_ret) *errcode_ret = CL_INVALID_KERNEL_NAME;
    return NULL;
  }
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return (cl_kernel)(size_t)0x400;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel) {
  Note('K');
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program) {
  Note('P');
  --gs_livePrograms;
  return CL_SUCCESS;
}
