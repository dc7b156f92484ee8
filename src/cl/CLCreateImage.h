// The recorded clCreateImage.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateImage : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateImage)
 public:
  CCLCreateImage() = default;
  CCLCreateImage(const CCLCreateImage& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
