// The recorded clEnqueueWriteBuffer.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueWriteBuffer : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueWriteBuffer)
 public:
  CCLEnqueueWriteBuffer() = default;
  CCLEnqueueWriteBuffer(const CCLEnqueueWriteBuffer& other) : CCLCommand(other) {}

  int Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, size_t offset, size_t cb,
             const void* ptr, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue      ", m_cmdQueue, Json::Ptr);
    a("m_clMem         ", m_clMem, Json::Ptr);
    a("m_bBlockingWrite", m_bBlockingWrite, Json::Flag);
    a("m_offset        ", m_offset, Json::Int);
    a("m_cb            ", m_cb, Json::Int);
    a("m_ptr           ", m_ptr, Json::Ptr);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
  }

  const std::vector<cl_event>& GetEventWaitList() const { return m_kEventWaitList; }
  cl_event GetEvent() const { return m_event; }

 private:
  cl_command_queue m_cmdQueue = nullptr;
  cl_mem m_clMem = nullptr;
  cl_uint m_bBlockingWrite = 0;
  size_t m_offset = 0;
  size_t m_cb = 0;
  const void* m_ptr = nullptr;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
};

}  // namespace VQ
