#include "cl/CLEnqueueMarkerWithWaitList.h"

#include "cl/OpenCL.h"

#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueMarkerWithWaitList)

int CCLEnqueueMarkerWithWaitList::Record(cl_command_queue command_queue, cl_uint num_events_in_wait_list,
                                         const cl_event* event_wait_list, cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueMarkerWithWaitList::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_command_queue queue = Required(*context, m_cmdQueue, "CCLEnqueueMarkerWithWaitList: commandQueue is null");
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<cl_event> waitList;
  LiveWaitList(*context, m_kEventWaitList, waitList);
  cl_event event = nullptr;
  cl_int error = VQ::clEnqueueMarkerWithWaitList(queue, WaitListCount(waitList), WaitListPtr(waitList),
                                                 m_event ? &event : nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMarkerWithWaitList: clEnqueueMarkerWithWaitList is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  Enter(*context, m_event, event);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
