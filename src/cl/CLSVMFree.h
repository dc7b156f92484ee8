// The recorded clSVMFree.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLSVMFree : public CCLCommand {
  VQ_CL_COMMAND(CCLSVMFree)
 public:
  CCLSVMFree() = default;
  CCLSVMFree(const CCLSVMFree& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
