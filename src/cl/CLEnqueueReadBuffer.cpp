/*
 * Records a buffer read and replays it through the shared RecordTransfer and RunTransfer; this
 * command supplies only its names and the driver function to call.
 */
#include "cl/CLEnqueueReadBuffer.h"

#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueReadBuffer)

int CCLEnqueueReadBuffer::Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, size_t offset,
                                 size_t cb, void* ptr, cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                 cl_event event) {
  VQ_CL_RECORD_BEGIN();
  // The arguments are passed on without a check here, and the status returned does not depend on
  // them.
  RecordTransfer(command_queue, buffer, blocking_read, offset, cb, ptr, num_events_in_wait_list, event_wait_list,
                 event);
  return E_TARV_STATUS_SUCCESS;
}

// On replay the buffer is translated after the host address.
int CCLEnqueueReadBuffer::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  return RunTransfer(*context, "CCLEnqueueReadBuffer", "clEnqueueReadBuffer", true, &VQ::clEnqueueReadBuffer);
}

}  // namespace VQ
