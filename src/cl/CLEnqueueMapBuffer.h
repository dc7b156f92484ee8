// The recorded clEnqueueMapBuffer: on replay the recorded mapped range is
// entered in the address map with the address the driver maps now.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMapBuffer final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMapBuffer)
 public:
  CCLEnqueueMapBuffer() = default;
  CCLEnqueueMapBuffer(const CCLEnqueueMapBuffer& other) : CCLCommand(other) {}

  int Record(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map, cl_map_flags map_flags, size_t offset,
             size_t cb, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event, void* mapped);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue      ", m_cmdQueue, Json::Ptr);
    a("m_clMem         ", m_clMem, Json::Ptr);
    a("m_bBlockingRead ", m_bBlockingRead, Json::Flag);
    a("m_map_flags     ", m_map_flags, Json::Hex32);
    a("m_offset        ", m_offset, Json::Int);
    a("m_cb            ", m_cb, Json::Int);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
    a("m_ptr           ", m_ptr, Json::Ptr);
  }

  // Gives the address of the recording, not the one the driver returned on replay.
  void* GetPtr() const { return m_ptr; }

 private:
  // Does the work of Run; profiling is the value Run has already read.
  int Map(CContextLocal& context, bool profiling);

  cl_command_queue m_cmdQueue = nullptr;
  cl_mem m_clMem = nullptr;
  // Holds the blocking_map argument of the map call, despite the name.
  cl_uint m_bBlockingRead = 0;
  cl_map_flags m_map_flags = 0;
  size_t m_offset = 0;
  // Length in bytes, used both for the driver call and for the range entered in the buffer map.
  size_t m_cb = 0;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
  void* m_ptr = nullptr;
};

}  // namespace VQ
