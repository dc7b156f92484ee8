// The recorded clReleaseKernel.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// Only the CCLCommand part takes a value from the source of a copy, and Fields reports nothing to
// its visitor.
class CCLReleaseKernel : public CCLCommand {
  VQ_CL_COMMAND(CCLReleaseKernel)
 public:
  CCLReleaseKernel() = default;
  CCLReleaseKernel(const CCLReleaseKernel& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
