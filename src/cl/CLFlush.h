// The recorded clFlush.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLFlush : public CCLCommand {
  VQ_CL_COMMAND(CCLFlush)
 public:
  CCLFlush() = default;
  CCLFlush(const CCLFlush& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
