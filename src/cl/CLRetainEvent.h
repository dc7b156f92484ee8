// The recorded clRetainEvent.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// The copy constructor forwards to CCLCommand and adds nothing; Fields likewise leaves its visitor
// untouched.
class CCLRetainEvent : public CCLCommand {
  VQ_CL_COMMAND(CCLRetainEvent)
 public:
  CCLRetainEvent() = default;
  CCLRetainEvent(const CCLRetainEvent& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
