// The recorded clCreateCommandQueue.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateCommandQueue : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateCommandQueue)
 public:
  CCLCreateCommandQueue() = default;
  CCLCreateCommandQueue(const CCLCreateCommandQueue& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
