// The recorded clCreateBuffer.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateBuffer : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateBuffer)
 public:
  CCLCreateBuffer() = default;
  CCLCreateBuffer(const CCLCreateBuffer& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
