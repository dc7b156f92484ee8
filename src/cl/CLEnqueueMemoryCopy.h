// The recorded a run of the built-in memory-copy kernel.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMemoryCopy : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMemoryCopy)
 public:
  CCLEnqueueMemoryCopy() = default;
  CCLEnqueueMemoryCopy(const CCLEnqueueMemoryCopy& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
