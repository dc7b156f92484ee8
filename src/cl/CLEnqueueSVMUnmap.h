// The recorded clEnqueueSVMUnmap.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueSVMUnmap : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueSVMUnmap)
 public:
  CCLEnqueueSVMUnmap() = default;
  CCLEnqueueSVMUnmap(const CCLEnqueueSVMUnmap& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
