// The recorded clEnqueueNDRangeKernel.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueNDRangeKernel : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueNDRangeKernel)
 public:
  CCLEnqueueNDRangeKernel() = default;
  CCLEnqueueNDRangeKernel(const CCLEnqueueNDRangeKernel& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
