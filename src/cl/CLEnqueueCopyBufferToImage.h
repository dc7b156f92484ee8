// The recorded clEnqueueCopyBufferToImage.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueCopyBufferToImage : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueCopyBufferToImage)
 public:
  CCLEnqueueCopyBufferToImage() = default;
  CCLEnqueueCopyBufferToImage(const CCLEnqueueCopyBufferToImage& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
