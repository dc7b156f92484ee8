// The recorded clRetainMemObject.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

// A copy is made by the CCLCommand copy constructor alone; Fields has an empty body, so its
// visitor sees no entry.
class CCLRetainMemObject : public CCLCommand {
  VQ_CL_COMMAND(CCLRetainMemObject)
 public:
  CCLRetainMemObject() = default;
  CCLRetainMemObject(const CCLRetainMemObject& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
