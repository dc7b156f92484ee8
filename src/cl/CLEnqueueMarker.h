// The recorded clEnqueueMarker.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMarker : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMarker)
 public:
  CCLEnqueueMarker() = default;
  CCLEnqueueMarker(const CCLEnqueueMarker& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
