// The recorded clCreateProgramWithBinary.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateProgramWithBinary : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateProgramWithBinary)
 public:
  CCLCreateProgramWithBinary() = default;
  CCLCreateProgramWithBinary(const CCLCreateProgramWithBinary& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
