// The recorded clEnqueueWriteBuffer.
#pragma once
#include "cl/CLBufferTransferCommand.h"

namespace VQ {

class CCLEnqueueWriteBuffer final : public CCLBufferTransferCommand<const void*> {
  VQ_CL_COMMAND(CCLEnqueueWriteBuffer)
 public:
  CCLEnqueueWriteBuffer() = default;
  CCLEnqueueWriteBuffer(const CCLEnqueueWriteBuffer& other) : CCLBufferTransferCommand(other) {}

  int Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, size_t offset, size_t cb,
             const void* ptr, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    // Passes the key name for the blocking flag, the part that is specific to a write.
    TransferFields(a, "m_bBlockingWrite");
  }
};

}  // namespace VQ
