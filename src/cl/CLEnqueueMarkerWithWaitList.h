// The recorded clEnqueueMarkerWithWaitList.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMarkerWithWaitList : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMarkerWithWaitList)
 public:
  CCLEnqueueMarkerWithWaitList() = default;
  CCLEnqueueMarkerWithWaitList(const CCLEnqueueMarkerWithWaitList& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
