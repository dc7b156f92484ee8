// The recorded the preparation of the built-in memory-copy kernel.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLPrepareMemoryCopy : public CCLCommand {
  VQ_CL_COMMAND(CCLPrepareMemoryCopy)
 public:
  CCLPrepareMemoryCopy() = default;
  CCLPrepareMemoryCopy(const CCLPrepareMemoryCopy& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
