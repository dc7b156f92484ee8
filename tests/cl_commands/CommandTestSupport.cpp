/*
 * Reads reference counts of live driver objects through one template, to which each overload
 * passes its parameter name and info function, and counts captured log lines by text and priority.
 */
#include "CommandTestSupport.h"

namespace cmdtest {

namespace {

// Works for these info functions because they share one parameter order.
template <class T, class Info, class Query>
cl_uint Count(T object, Info name, Query query) {
  cl_uint count = 0;
  return query(object, name, sizeof(count), &count, nullptr) == CL_SUCCESS ? count : 0;
}

}  // namespace

cl_uint RefCount(cl_context o) { return Count(o, CL_CONTEXT_REFERENCE_COUNT, VQ::clGetContextInfo); }
cl_uint RefCount(cl_command_queue o) { return Count(o, CL_QUEUE_REFERENCE_COUNT, VQ::clGetCommandQueueInfo); }
cl_uint RefCount(cl_mem o) { return Count(o, CL_MEM_REFERENCE_COUNT, VQ::clGetMemObjectInfo); }
cl_uint RefCount(cl_program o) { return Count(o, CL_PROGRAM_REFERENCE_COUNT, VQ::clGetProgramInfo); }
cl_uint RefCount(cl_kernel o) { return Count(o, CL_KERNEL_REFERENCE_COUNT, VQ::clGetKernelInfo); }
cl_uint RefCount(cl_event o) { return Count(o, CL_EVENT_REFERENCE_COUNT, VQ::clGetEventInfo); }

int Count(const LogCapture& log, const std::string& part, int prio) {
  int count = 0;
  // A line counts once however often it contains the part.
  for (const platform_log::Entry& entry : log.Entries())
    if (entry.text.find(part) != std::string::npos && (prio < 0 || entry.prio == prio)) ++count;
  return count;
}

}  // namespace cmdtest
