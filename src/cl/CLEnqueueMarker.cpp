#include "cl/CLEnqueueMarker.h"

#include "cl/OpenCL.h"

#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueMarker)

int CCLEnqueueMarker::Record(cl_command_queue queue, cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = queue;
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueMarker::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_command_queue queue = Required(*context, m_cmdQueue, "CCLEnqueueMarker: commandQueue is null");
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_event event = nullptr;
  cl_int error = VQ::clEnqueueMarker(queue, &event);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMarker: clEnqueueMarker is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // An event recorded as none is released at once: nothing names it.
  Enter(*context, m_event, event);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
