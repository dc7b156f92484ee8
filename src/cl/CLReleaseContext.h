// The recorded clReleaseContext.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// Copying goes through the CCLCommand base alone, and a visitor passed to Fields receives no value
// from this class.
class CCLReleaseContext : public CCLCommand {
  VQ_CL_COMMAND(CCLReleaseContext)
 public:
  CCLReleaseContext() = default;
  CCLReleaseContext(const CCLReleaseContext& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
