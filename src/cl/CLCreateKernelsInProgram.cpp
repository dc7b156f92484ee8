#include "cl/CLCreateKernelsInProgram.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateKernelsInProgram)

int CCLCreateKernelsInProgram::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  return E_TARV_STATUS_NOT_IMPLEMENTED;
}

}  // namespace VQ
