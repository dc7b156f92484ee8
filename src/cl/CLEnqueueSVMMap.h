// The recorded clEnqueueSVMMap.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueSVMMap : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueSVMMap)
 public:
  CCLEnqueueSVMMap() = default;
  CCLEnqueueSVMMap(const CCLEnqueueSVMMap& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
