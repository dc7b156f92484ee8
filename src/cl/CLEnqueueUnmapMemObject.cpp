/*
 * Stores the arguments of an unmap call and repeats the call on replay with live handles. Run
 * reads the profiling switch once and hands it to Unmap, which translates the queue, the memory
 * object and then the mapped address. A memory object tagged 1 gets no driver call, only a
 * completed event in place of the recorded one. Both paths end by giving back a reference on the
 * recorded address, while a failure returns earlier and leaves the address map as it was.
 */
#include "cl/CLEnqueueUnmapMemObject.h"

#include "ScopedTrace.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueUnmapMemObject)

int CCLEnqueueUnmapMemObject::Record(cl_command_queue command_queue, cl_mem memobj, void* mapped_ptr,
                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  m_clMem = memobj;
  m_ptr = mapped_ptr;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueUnmapMemObject::Run(VQProgramType, CContextLocal* context) {
  bool profiling = ProfilingOn();
  CScopedTrace trace("CCLEnqueueUnmapMemObject", profiling);
  VQ_CL_RUN_BEGIN(context);
  return Unmap(*context, profiling);
}

int CCLEnqueueUnmapMemObject::Unmap(CContextLocal& context, bool profiling) {
  cl_command_queue queue = LiveQueue(context, "CCLEnqueueUnmapMemObject", m_cmdQueue);
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  uint32_t tag = 0;
  cl_mem mem = LiveMem(context, "CCLEnqueueUnmapMemObject", m_clMem, &tag);
  if (!mem) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<cl_event> waitList;
  LiveWaitList(context, m_kEventWaitList, waitList);
  if (tag == 1) {
    // External memory: nothing was mapped, but the range is released.
    VQ_LOG(VQ_LOG_WARNING, nullptr,
           "CCLEnqueueUnmapMemObject: clEnqueueUnmapMemObject can't be used with external memory");
    // The completed event does not depend on the wait list, so later waits on the recorded event
    // pass at once.
    EnterSkippedEvent(context, queue, m_event);
  } else {
    // This lookup has to come before the decrement at the end, which may take the range out of the
    // map.
    void* mapped = BoundAddress(context, m_ptr);
    if (!mapped) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueUnmapMemObject: ptr(%p, nullptr) is null", m_ptr);
      return E_TARV_STATUS_NO_LIVE_ADDRESS;
    }
    VQ_LOG(VQ_LOG_INFO, nullptr, "CCLEnqueueUnmapMemObject: ptr(%p, %p)", m_ptr, mapped);
    // Stays null when neither profiling nor the recording asks for an event.
    cl_event event = nullptr;
    cl_int error = VQ::clEnqueueUnmapMemObject(queue, mem, mapped, WaitListCount(waitList), WaitListPtr(waitList),
                                               EventOut(profiling, m_event, event));
    if (error != CL_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueUnmapMemObject: clEnqueueUnmapMemObject is fail(%d)", error);
      return E_TARV_STATUS_OPERATION_FAILED;
    }
    FinishTimedCall(context, profiling, "clEnqueueUnmapMemObject", m_event, event);
  }
  // Keyed by the recorded address, not by the live one passed to the driver.
  VQBufMap_DecrementReferences(context.GetBufMap(), m_ptr);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
