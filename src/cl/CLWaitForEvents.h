// Records clWaitForEvents; the replay waits for the live events of the list.
#pragma once
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

class CCLWaitForEvents final : public CCLCommand {
  VQ_CL_COMMAND(CCLWaitForEvents)
 public:
  CCLWaitForEvents() = default;
  CCLWaitForEvents(const CCLWaitForEvents& other) : CCLCommand(other) {}

  int Record(cl_uint num_events, const cl_event* event_list);
  int Run(VQProgramType type, CContextLocal* context) override;

  const std::vector<cl_event>& GetEventWaitList() const { return m_kEventWaitList; }

  template <class A>
  void Fields(A& a) {
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
  }

 private:
  std::vector<cl_event> m_kEventWaitList;
};

}  // namespace VQ
