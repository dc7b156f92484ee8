/* A stand-in driver whose flush fails while its finish succeeds, whose
   kernel creation fails, and which lacks clEnqueueNDRangeKernel. */
#include <CL/cl.h>

static int g_finishes;
static cl_command_queue g_finished_queue;
static void (*g_finish_probe)(void);

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue command_queue) { return CL_INVALID_COMMAND_QUEUE; }

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue command_queue) {
  ++g_finishes;
  g_finished_queue = command_queue;
  if (g_finish_probe) g_finish_probe();
  return CL_SUCCESS;
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret) {
  if (errcode_ret) *errcode_ret = CL_INVALID_KERNEL_NAME;
  return NULL;
}

#include "build_program.h"

/* For the test. */
int fake_finishes(void) { return g_finishes; }
cl_command_queue fake_finished_queue(void) { return g_finished_queue; }
void fake_set_finish_probe(void (*probe)(void)) { g_finish_probe = probe; }
