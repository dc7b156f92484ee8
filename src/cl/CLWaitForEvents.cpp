/*
 * Keeps the event handles seen while recording and, on replay, blocks until the live events they
 * stand for have completed.
 */
#include "cl/CLWaitForEvents.h"

#include "cl/OpenCL.h"

#include "ScopedTrace.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLWaitForEvents)

int CCLWaitForEvents::Record(cl_uint num_events, const cl_event* event_list) {
  VQ_CL_RECORD_BEGIN();
  CopyList(event_list, num_events, m_kEventWaitList);
  return E_TARV_STATUS_SUCCESS;
}

int CCLWaitForEvents::Run(VQProgramType, CContextLocal* context) {
  CScopedTrace trace("CCLWaitForEvents");
  VQ_CL_RUN_BEGIN(context);
  std::vector<cl_event> events;
  LiveWaitList(*context, m_kEventWaitList, events);
  // Unlike the wait list of an enqueue call, clWaitForEvents does not accept a count of 0; a
  // driver error ends this command with OPERATION_FAILED.
  cl_int error = VQ::clWaitForEvents(WaitListCount(events), WaitListPtr(events));
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLWaitForEvents: clWaitForEvents is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
