// The recorded clFinish.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLFinish : public CCLCommand {
  VQ_CL_COMMAND(CCLFinish)
 public:
  CCLFinish() = default;
  CCLFinish(const CCLFinish& other) : CCLCommand(other) {}

  // Holds up the replay until the commands queued earlier have completed, because clFinish is a
  // blocking call.
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
