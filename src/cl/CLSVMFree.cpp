#include "cl/CLSVMFree.h"

#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLSVMFree)

int CCLSVMFree::Record(cl_context context, void* ptr) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_ptr = ptr;
  return E_TARV_STATUS_SUCCESS;
}

int CCLSVMFree::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  if (!m_ptr) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLSVMFree: key m_ptr is null but no error.");
    return E_TARV_STATUS_SUCCESS;
  }
  // The address is checked before the context.
  void* allocation = BoundAddress(*context, m_ptr);
  if (!allocation) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSVMFree: ptr(%p, nullptr) is null", m_ptr);
    return E_TARV_STATUS_NO_LIVE_ADDRESS;
  }
  cl_context live = Required(*context, m_context, "CCLSVMFree: context is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // Only an allocation this replay made is handed to the driver, in the
  // context it was made in; any other address has no live allocation.
  if (!FreeSvmAllocation(*context, allocation)) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSVMFree: ptr(%p, nullptr) is null", m_ptr);
    return E_TARV_STATUS_NO_LIVE_ADDRESS;
  }
  VQBufMap_Erase(context->GetBufMap(), m_ptr);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
