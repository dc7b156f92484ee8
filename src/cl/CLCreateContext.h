// The recorded clCreateContext.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateContext : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateContext)
 public:
  CCLCreateContext() = default;
  CCLCreateContext(const CCLCreateContext& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
