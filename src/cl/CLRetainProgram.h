// The recorded clRetainProgram.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// A copy takes over only what the CCLCommand copy constructor carries, and Fields hands its
// visitor nothing from this class.
class CCLRetainProgram : public CCLCommand {
  VQ_CL_COMMAND(CCLRetainProgram)
 public:
  CCLRetainProgram() = default;
  CCLRetainProgram(const CCLRetainProgram& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
