#include "cl/CLReleaseMemObject.h"

#include "ContextLocal.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLReleaseMemObject)
VQ_CL_REFCOUNT_RECORD(CCLReleaseMemObject)

// External memory imported without its descriptor has an entry with no live
// object: releasing it is only a warning, and the entry stays.
int CCLReleaseMemObject::Run(VQProgramType, CContextLocal* context) {
  CScopedTrace trace("CCLReleaseMemObject");
  VQ_CL_RUN_BEGIN(context);
  uint32_t tag = CCLCommand::ms_uiNoEntry;
  cl_mem live = Live(*context, m_mem, &tag);
  if (!live && tag == CCLCommand::ms_uiExternalMemoryTag) {
    VQ_LOG(VQ_LOG_WARNING, nullptr, "CCLReleaseMemObject: external clMem(%p, 0x0) is null", static_cast<void*>(m_mem));
    return E_TARV_STATUS_SUCCESS;
  }
  if (!live) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, ms_szNoLive, static_cast<void*>(m_mem));
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  }
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLReleaseMemObject: clmem(%p, %p)", static_cast<void*>(m_mem),
         static_cast<void*>(live));
  cl_int error = VQ::clReleaseMemObject(live);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, ms_szFailed, error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  VQResMap_DecrementReferences(context->m_kResMap, m_mem);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
