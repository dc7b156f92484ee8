// The recorded clCreateProgramWithSource.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateProgramWithSource : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateProgramWithSource)
 public:
  CCLCreateProgramWithSource() = default;
  CCLCreateProgramWithSource(const CCLCreateProgramWithSource& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
