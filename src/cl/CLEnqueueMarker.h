// Records clEnqueueMarker; the replay always asks for the marker's event and
// enters it under the recorded one.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMarker final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMarker)
 public:
  CCLEnqueueMarker() = default;
  CCLEnqueueMarker(const CCLEnqueueMarker& other) : CCLCommand(other) {}

  int Record(cl_command_queue queue, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_command_queue GetCommandQueue() const { return m_cmdQueue; }
  cl_event GetEvent() const { return m_event; }

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue", m_cmdQueue, Json::Ptr);
    a("m_event   ", m_event, Json::Ptr);
  }

 private:
  cl_command_queue m_cmdQueue = nullptr;
  cl_event m_event = nullptr;
};

}  // namespace VQ
