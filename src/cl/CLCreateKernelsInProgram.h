// The recorded clCreateKernelsInProgram.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateKernelsInProgram : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateKernelsInProgram)
 public:
  CCLCreateKernelsInProgram() = default;
  CCLCreateKernelsInProgram(const CCLCreateKernelsInProgram& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
