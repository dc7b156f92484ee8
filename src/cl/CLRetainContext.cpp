#include "cl/CLRetainContext.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainContext)

int CCLRetainContext::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  return E_TARV_STATUS_NOT_IMPLEMENTED;
}

}  // namespace VQ
