// The recorded clReleaseProgram.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// A copy is made by the CCLCommand copy constructor alone; Fields has an empty body, so its
// visitor sees no entry.
class CCLReleaseProgram : public CCLCommand {
  VQ_CL_COMMAND(CCLReleaseProgram)
 public:
  CCLReleaseProgram() = default;
  CCLReleaseProgram(const CCLReleaseProgram& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
