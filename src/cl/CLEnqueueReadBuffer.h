// The recorded clEnqueueReadBuffer.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// Declares no data members, so Fields has nothing to visit; recording and replay both go through
// the shared transfer functions.
class CCLEnqueueReadBuffer : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueReadBuffer)
 public:
  CCLEnqueueReadBuffer() = default;
  CCLEnqueueReadBuffer(const CCLEnqueueReadBuffer& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
