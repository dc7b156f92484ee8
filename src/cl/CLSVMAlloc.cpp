#include "cl/CLSVMAlloc.h"

#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLSVMAlloc)

int CCLSVMAlloc::Record(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment, void* ptr) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_flags = flags;
  m_size = size;
  m_alignment = alignment;
  m_ptr = ptr;
  return E_TARV_STATUS_SUCCESS;
}

int CCLSVMAlloc::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  if (!m_ptr) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLSVMAlloc: key m_ptr is null but no error.");
    return E_TARV_STATUS_SUCCESS;
  }
  cl_context live = Required(*context, m_context, "CCLSVMAlloc: context is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  void* allocation = VQ::clSVMAlloc(live, m_flags, m_size, m_alignment);
  if (!allocation) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSVMAlloc: clSVMAlloc is fail and ptr is null");
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  VQBufMap_Set(context->GetBufMap(), m_ptr, allocation, m_size);
  KeepSvmAllocation(*context, m_ptr, allocation, m_size, live);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
