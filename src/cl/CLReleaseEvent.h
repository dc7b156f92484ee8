// The recorded clReleaseEvent.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// The copy constructor forwards to CCLCommand and adds nothing; Fields likewise leaves its visitor
// untouched.
class CCLReleaseEvent : public CCLCommand {
  VQ_CL_COMMAND(CCLReleaseEvent)
 public:
  CCLReleaseEvent() = default;
  CCLReleaseEvent(const CCLReleaseEvent& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
