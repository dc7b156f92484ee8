// The recorded clEnqueueMapBuffer.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMapBuffer : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMapBuffer)
 public:
  CCLEnqueueMapBuffer() = default;
  CCLEnqueueMapBuffer(const CCLEnqueueMapBuffer& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
