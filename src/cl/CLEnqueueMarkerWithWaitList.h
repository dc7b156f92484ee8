// Records clEnqueueMarkerWithWaitList; the replay asks for an event only when
// the recording got one.
#pragma once
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMarkerWithWaitList final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMarkerWithWaitList)
 public:
  CCLEnqueueMarkerWithWaitList() = default;
  CCLEnqueueMarkerWithWaitList(const CCLEnqueueMarkerWithWaitList& other) : CCLCommand(other) {}

  int Record(cl_command_queue command_queue, cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
             cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_command_queue GetCommandQueue() const { return m_cmdQueue; }
  // Returns the recorded events, not the live ones; the reference is valid only as long as this
  // command exists.
  const std::vector<cl_event>& GetEventWaitList() const { return m_kEventWaitList; }
  cl_event GetEvent() const { return m_event; }

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue      ", m_cmdQueue, Json::Ptr);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
  }

 private:
  cl_command_queue m_cmdQueue = nullptr;
  std::vector<cl_event> m_kEventWaitList;
  // May be null, in which case the replay asks for no event either.
  cl_event m_event = nullptr;
};

}  // namespace VQ
