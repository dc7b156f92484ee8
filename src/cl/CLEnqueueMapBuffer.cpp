/*
 * Replays a buffer mapping and ties the recorded mapped address to the one the driver returns now.
 * Run sets up tracing and hands over to Map, which finds the live queue and memory, issues the
 * call and then enters the range in the context's buffer map. External memory skips the driver
 * call but still reaches that entry, with a null address.
 */
#include "cl/CLEnqueueMapBuffer.h"

#include "ScopedTrace.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueMapBuffer)

int CCLEnqueueMapBuffer::Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map,
                                cl_map_flags map_flags, size_t offset, size_t cb, cl_uint num_events_in_wait_list,
                                const cl_event* event_wait_list, cl_event event, void* mapped) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  m_clMem = buffer;
  m_bBlockingRead = blocking_map;
  m_map_flags = map_flags;
  m_offset = offset;
  m_cb = cb;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  // This address belongs to the recording. It is not read through here; it only serves to name the
  // mapped range on replay.
  m_ptr = mapped;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueMapBuffer::Run(VQProgramType, CContextLocal* context) {
  // Read once and passed on, so that the trace, the event request and the timing all work from the
  // same answer.
  bool profiling = ProfilingOn();
  CScopedTrace trace("CCLEnqueueMapBuffer", profiling);
  VQ_CL_RUN_BEGIN(context);
  return Map(*context, profiling);
}

int CCLEnqueueMapBuffer::Map(CContextLocal& context, bool profiling) {
  cl_command_queue queue = LiveQueue(context, "CCLEnqueueMapBuffer", m_cmdQueue);
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  uint32_t tag = 0;
  cl_mem mem = LiveMem(context, "CCLEnqueueMapBuffer", m_clMem, &tag);
  if (!mem) return E_TARV_STATUS_NO_LIVE_HANDLE;
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLEnqueueMapBuffer: clmem(%p, %p), tag(%d)", static_cast<void*>(m_clMem),
         static_cast<void*>(mem), static_cast<int>(tag));
  std::vector<cl_event> waitList;
  LiveWaitList(context, m_kEventWaitList, waitList);
  // Stays null for external memory, and SetMapped below is then given that null as the live
  // address.
  void* mapped = nullptr;
  if (tag == 1) {
    // External memory: the range is still entered, without live memory.
    VQ_LOG(VQ_LOG_WARNING, nullptr, "CCLEnqueueMapBuffer: clEnqueueMapBuffer can't be used with external memory");
    EnterSkippedEvent(context, queue, m_event);
  } else {
    cl_event event = nullptr;
    cl_int error = CL_SUCCESS;
    // The mapped pointer is the return value, so failure shows only in error. For a non-blocking
    // map the pointer is known at once, but the contents may be used only after the event
    // completes.
    mapped = VQ::clEnqueueMapBuffer(queue, mem, m_bBlockingRead, m_map_flags, m_offset, m_cb, WaitListCount(waitList),
                                    WaitListPtr(waitList), EventOut(profiling, m_event, event), &error);
    // Returning here leaves the buffer map without an entry for a range that was not mapped.
    if (error != CL_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMapBuffer: clEnqueueMapBuffer is fail(%d)", error);
      return E_TARV_STATUS_OPERATION_FAILED;
    }
    FinishTimedCall(context, profiling, "clEnqueueMapBuffer", m_event, event);
  }
  // A mapping inside a bound range (a host-pointer buffer over bound host
  // memory) is kept over that range; its unmap leaves the range as it was.
  context.GetBufMap().SetMapped(BufferAddress(m_ptr), BufferAddress(mapped), m_cb);
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLEnqueueMapBuffer: ptr(%p, %p), size(%u)", m_ptr, mapped,
         static_cast<unsigned>(m_cb));
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
