#include "cl/CLEnqueueReadBuffer.h"

#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueReadBuffer)

int CCLEnqueueReadBuffer::Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, size_t offset,
                                 size_t cb, void* ptr, cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                 cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  m_clMem = buffer;
  m_bBlockingRead = blocking_read;
  m_offset = offset;
  m_cb = cb;
  m_ptr = ptr;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueReadBuffer::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  CBufferTransfer transfer{
      "CCLEnqueueReadBuffer", "clEnqueueReadBuffer", true, m_cmdQueue, m_clMem, m_cb, m_ptr, m_kEventWaitList, m_event};
  return RunBufferTransfer(
      *context, transfer,
      [this](cl_command_queue queue, cl_mem mem, void* host, cl_uint count, const cl_event* list, cl_event* event) {
        return VQ::clEnqueueReadBuffer(queue, mem, m_bBlockingRead, m_offset, m_cb, host, count, list, event);
      });
}

}  // namespace VQ
