// The recorded clRetainContext.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// Copying goes through the CCLCommand base alone, and a visitor passed to Fields receives no value
// from this class.
class CCLRetainContext : public CCLCommand {
  VQ_CL_COMMAND(CCLRetainContext)
 public:
  CCLRetainContext() = default;
  CCLRetainContext(const CCLRetainContext& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
