#include "cl/CLRetainMemObject.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainMemObject)

int CCLRetainMemObject::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  return E_TARV_STATUS_NOT_IMPLEMENTED;
}

}  // namespace VQ
