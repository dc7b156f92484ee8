// The recorded clCreateKernel.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateKernel : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateKernel)
 public:
  CCLCreateKernel() = default;
  CCLCreateKernel(const CCLCreateKernel& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
