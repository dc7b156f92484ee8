// The recorded clBuildProgram.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLBuildProgram : public CCLCommand {
  VQ_CL_COMMAND(CCLBuildProgram)
 public:
  CCLBuildProgram() = default;
  CCLBuildProgram(const CCLBuildProgram& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
