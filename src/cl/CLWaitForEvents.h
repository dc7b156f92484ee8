// The recorded clWaitForEvents.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLWaitForEvents : public CCLCommand {
  VQ_CL_COMMAND(CCLWaitForEvents)
 public:
  CCLWaitForEvents() = default;
  CCLWaitForEvents(const CCLWaitForEvents& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
