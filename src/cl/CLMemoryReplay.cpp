#include "cl/CLMemoryReplay.h"

#include "Debug.h"
#include "JobQ.h"
#include "cl/CLCommand.h"
#include "cl/CLProfileJob.h"
#include "cl/OpenCL.h"

namespace VQ {

EHostExtent LiveHostExtent(const CContextLocal& context, const char* owner, const char* what, const void* recorded,
                           uint64_t bytes, void** live) {
  uint64_t available = 0;
  *live = nullptr;
  if (!recorded || !CCLCommand::LiveRange(context, recorded, live, &available) || !*live) {
    *live = nullptr;
    return EHostExtent::Unbound;
  }
  if (bytes <= available) return EHostExtent::Bound;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: %s(%p, %p) holds %llu bytes, %llu needed", owner, what, recorded, *live,
         static_cast<unsigned long long>(available), static_cast<unsigned long long>(bytes));
  return EHostExtent::Short;
}

cl_event CompletedEvent(cl_command_queue queue) {
  cl_context context = nullptr;
  if (VQ::clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS)
    return nullptr;
  cl_int error = CL_SUCCESS;
  cl_event event = VQ::clCreateUserEvent(context, &error);
  if (!event || error != CL_SUCCESS) return nullptr;
  if (VQ::clSetUserEventStatus(event, CL_COMPLETE) != CL_SUCCESS) {
    VQ::clReleaseEvent(event);
    return nullptr;
  }
  return event;
}

void ProfileCall(bool profiling, const char* call, bool eventRecorded, cl_event& live) {
  if (!profiling || !live) return;
  CThreadJobQ::GetInstance().EnqueueJob(new CCLProfileJob(call, live));
  if (eventRecorded) return;
  if (live) VQ::clReleaseEvent(live);
  live = nullptr;
}

}  // namespace VQ
