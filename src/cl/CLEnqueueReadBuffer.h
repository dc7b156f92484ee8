// The recorded clEnqueueReadBuffer.
#pragma once
#include "cl/CLBufferTransferCommand.h"

namespace VQ {

class CCLEnqueueReadBuffer final : public CCLBufferTransferCommand<void*> {
  VQ_CL_COMMAND(CCLEnqueueReadBuffer)
 public:
  CCLEnqueueReadBuffer() = default;
  CCLEnqueueReadBuffer(const CCLEnqueueReadBuffer& other) : CCLBufferTransferCommand(other) {}

  int Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, size_t offset, size_t cb, void* ptr,
             cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    TransferFields(a, "m_bBlockingRead ");
  }
};

}  // namespace VQ
