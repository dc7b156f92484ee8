// Records clFlush; the replay repeats it on the live queue.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLFlush final : public CCLCommand {
  VQ_CL_COMMAND(CCLFlush)
 public:
  CCLFlush() = default;
  CCLFlush(const CCLFlush& other) : CCLCommand(other) {}

  int Record(cl_command_queue queue);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_command_queue GetCommandQueue() const { return m_cmdQueue; }

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue", m_cmdQueue, Json::Ptr);
  }

 private:
  cl_command_queue m_cmdQueue = nullptr;
};

}  // namespace VQ
