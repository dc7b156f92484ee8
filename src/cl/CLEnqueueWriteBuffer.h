// The recorded clEnqueueWriteBuffer.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueWriteBuffer : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueWriteBuffer)
 public:
  CCLEnqueueWriteBuffer() = default;
  CCLEnqueueWriteBuffer(const CCLEnqueueWriteBuffer& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
