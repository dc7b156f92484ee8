// The recorded clImportMemoryARM.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLImportMemory : public CCLCommand {
  VQ_CL_COMMAND(CCLImportMemory)
 public:
  CCLImportMemory() = default;
  CCLImportMemory(const CCLImportMemory& other) : CCLCommand(other) {}

  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
