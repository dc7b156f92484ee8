// The recorded clReleaseMemObject.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLReleaseMemObject : public CCLCommand {
  VQ_CL_COMMAND(CCLReleaseMemObject)
 public:
  CCLReleaseMemObject() = default;
  CCLReleaseMemObject(const CCLReleaseMemObject& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
