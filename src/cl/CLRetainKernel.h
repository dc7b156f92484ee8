// The recorded clRetainKernel.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// Only the CCLCommand part takes a value from the source of a copy, and Fields reports nothing to
// its visitor.
class CCLRetainKernel : public CCLCommand {
  VQ_CL_COMMAND(CCLRetainKernel)
 public:
  CCLRetainKernel() = default;
  CCLRetainKernel(const CCLRetainKernel& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
