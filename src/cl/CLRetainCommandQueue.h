// The recorded clRetainCommandQueue.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// A copy takes over only what the CCLCommand copy constructor carries, and Fields hands its
// visitor nothing from this class.
class CCLRetainCommandQueue : public CCLCommand {
  VQ_CL_COMMAND(CCLRetainCommandQueue)
 public:
  CCLRetainCommandQueue() = default;
  CCLRetainCommandQueue(const CCLRetainCommandQueue& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
