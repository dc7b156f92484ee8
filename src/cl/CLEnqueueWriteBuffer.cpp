/*
 * Records a buffer write and replays it through RunBufferTransfer, which does the lookups, the
 * external-memory check and the event handling. Run supplies the recorded arguments and a callback
 * that makes the driver call.
 */
#include "cl/CLEnqueueWriteBuffer.h"

#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueWriteBuffer)

int CCLEnqueueWriteBuffer::Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, size_t offset,
                                  size_t cb, const void* ptr, cl_uint num_events_in_wait_list,
                                  const cl_event* event_wait_list, cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = command_queue;
  m_clMem = buffer;
  m_bBlockingWrite = blocking_write;
  m_offset = offset;
  m_cb = cb;
  m_ptr = ptr;
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueWriteBuffer::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  // The false makes the buffer lookup come before the host address. The struct refers to the wait
  // list instead of copying it, so it must not outlive this command.
  CBufferTransfer transfer{"CCLEnqueueWriteBuffer",
                           "clEnqueueWriteBuffer",
                           false,
                           m_cmdQueue,
                           m_clMem,
                           m_cb,
                           m_ptr,
                           m_kEventWaitList,
                           m_event};
  return RunBufferTransfer(
      *context, transfer,
      [this](cl_command_queue queue, cl_mem mem, void* host, cl_uint count, const cl_event* list, cl_event* event) {
        // The blocking flag and the offset have no place in the transfer struct, so they come from
        // the captured command.
        return VQ::clEnqueueWriteBuffer(queue, mem, m_bBlockingWrite, m_offset, m_cb, host, count, list, event);
      });
}

}  // namespace VQ
