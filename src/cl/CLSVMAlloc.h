// The recorded clSVMAlloc.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLSVMAlloc : public CCLCommand {
  VQ_CL_COMMAND(CCLSVMAlloc)
 public:
  CCLSVMAlloc() = default;
  CCLSVMAlloc(const CCLSVMAlloc& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
