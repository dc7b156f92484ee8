// The recorded clEnqueueUnmapMemObject: on replay the mapped range leaves
// the address map once its uses are given back.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueUnmapMemObject final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueUnmapMemObject)
 public:
  CCLEnqueueUnmapMemObject() = default;
  // Only the base part is copied; the queue, memory object, address, wait list and event keep
  // their default values.
  CCLEnqueueUnmapMemObject(const CCLEnqueueUnmapMemObject& other) : CCLCommand(other) {}

  int Record(cl_command_queue command_queue, cl_mem memobj, void* mapped_ptr, cl_uint num_events_in_wait_list,
             const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    // The padding blanks belong to the key strings, so trimming them changes the names the visitor
    // is given.
    a("m_cmdQueue      ", m_cmdQueue, Json::Ptr);
    a("m_clMem         ", m_clMem, Json::Ptr);
    a("m_ptr           ", m_ptr, Json::Ptr);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
  }

  // Gives the recorded address, which is a key for the address map and not a pointer to live
  // memory.
  void* GetPtr() const { return m_ptr; }

 private:
  int Unmap(CContextLocal& context, bool profiling);

  cl_command_queue m_cmdQueue = nullptr;
  cl_mem m_clMem = nullptr;
  void* m_ptr = nullptr;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
};

}  // namespace VQ
