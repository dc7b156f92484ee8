/*
 * Records a clEnqueueSVMMap call and repeats it on the live queue and address. Run opens the trace
 * and leaves the work to Map, which resolves the queue, the address range and the wait list in
 * turn before it calls the driver.
 */
#include "cl/CLEnqueueSVMMap.h"

#include "ScopedTrace.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueSVMMap)

int CCLEnqueueSVMMap::Record(cl_command_queue command_queue, cl_bool blocking_map, cl_map_flags flags, void* svm_ptr,
                             size_t size, cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                             cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  m_bBlockinMap = blocking_map;
  m_flags = flags;
  m_svm_ptr = svm_ptr;
  m_size = size;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueSVMMap::Run(VQProgramType, CContextLocal* context) {
  // Read once and passed along, so the trace, the event request and the final timing agree.
  bool profiling = ProfilingOn();
  CScopedTrace trace("CCLEnqueueSVMMap", profiling);
  VQ_CL_RUN_BEGIN(context);
  return Map(*context, profiling);
}

int CCLEnqueueSVMMap::Map(CContextLocal& context, bool profiling) {
  cl_command_queue queue = LiveQueue(context, "CCLEnqueueSVMMap", m_cmdQueue);
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // The whole mapped region must lie in the allocation that holds its start.
  void* svm = nullptr;
  // Both failures give the same status, but only an unbound address is logged here.
  switch (LiveHostExtent(context, "CCLEnqueueSVMMap", "svm_ptr", m_svm_ptr, m_size, &svm)) {
    case EHostExtent::Unbound:
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueSVMMap: svm_ptr(%p, nullptr) is null", m_svm_ptr);
      return E_TARV_STATUS_NO_LIVE_ADDRESS;
    case EHostExtent::Short:
      return E_TARV_STATUS_NO_LIVE_ADDRESS;
    case EHostExtent::Bound:
      break;
  }
  std::vector<cl_event> waitList;
  LiveWaitList(context, m_kEventWaitList, waitList);
  cl_event event = nullptr;
  cl_int error = VQ::clEnqueueSVMMap(queue, m_bBlockinMap, m_flags, svm, m_size, WaitListCount(waitList),
                                     WaitListPtr(waitList), EventOut(profiling, m_event, event));
  // A failed call returns before FinishTimedCall, so m_event gets no live event from it.
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueSVMMap: clEnqueueSVMMap is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  FinishTimedCall(context, profiling, "clEnqueueSVMMap", m_event, event);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
