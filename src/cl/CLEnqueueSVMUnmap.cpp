/*
 * Records a clEnqueueSVMUnmap call and repeats it on the live queue and address. Run reads the
 * profiling switch once and passes it to Unmap, so trace, event and timing follow the same
 * setting.
 */
#include "cl/CLEnqueueSVMUnmap.h"

#include "ScopedTrace.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueSVMUnmap)

int CCLEnqueueSVMUnmap::Record(cl_command_queue command_queue, void* svm_ptr, cl_uint num_events_in_wait_list,
                               const cl_event* event_wait_list, cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  m_svm_ptr = svm_ptr;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueSVMUnmap::Run(VQProgramType, CContextLocal* context) {
  bool profiling = ProfilingOn();
  CScopedTrace trace("CCLEnqueueSVMUnmap", profiling);
  VQ_CL_RUN_BEGIN(context);
  return Unmap(*context, profiling);
}

int CCLEnqueueSVMUnmap::Unmap(CContextLocal& context, bool profiling) {
  cl_command_queue queue = LiveQueue(context, "CCLEnqueueSVMUnmap", m_cmdQueue);
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // An unmap names no size, so only the start address is translated and no extent is checked.
  void* svm = BoundAddress(context, m_svm_ptr);
  if (!svm) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueSVMUnmap: svm_ptr(%p, nullptr) is null", m_svm_ptr);
    return E_TARV_STATUS_NO_LIVE_ADDRESS;
  }
  std::vector<cl_event> waitList;
  LiveWaitList(context, m_kEventWaitList, waitList);
  cl_event event = nullptr;
  cl_int error = VQ::clEnqueueSVMUnmap(queue, svm, WaitListCount(waitList), WaitListPtr(waitList),
                                       EventOut(profiling, m_event, event));
  // On failure the status is returned before FinishTimedCall, leaving the recorded event without a
  // live one from this call.
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueSVMUnmap: clEnqueueSVMUnmap is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  FinishTimedCall(context, profiling, "clEnqueueSVMUnmap", m_event, event);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
