// The recorded clEnqueueUnmapMemObject.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueUnmapMemObject : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueUnmapMemObject)
 public:
  CCLEnqueueUnmapMemObject() = default;
  CCLEnqueueUnmapMemObject(const CCLEnqueueUnmapMemObject& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
