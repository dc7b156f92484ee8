// The recorded clSetKernelArg.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLSetKernelArg : public CCLCommand {
  VQ_CL_COMMAND(CCLSetKernelArg)
 public:
  CCLSetKernelArg() = default;
  CCLSetKernelArg(const CCLSetKernelArg& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
