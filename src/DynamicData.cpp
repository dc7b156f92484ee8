#include "DynamicData.h"

#include "ContextLocal.h"
#include "Debug.h"
#include "JsonLog.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CDynamicData, CCommand)
VQ_IMPLEMENT_FACTORY_TAGS(CDynamicData, "Factory", "Load")
VQ_IMPLEMENT_FIELDS(CDynamicData, CCommand, "Save", true)

int CDynamicData::GetMemoryUsed() const {
  return CCommand::GetMemoryUsed() + static_cast<int>(sizeof(CDynamicData) - sizeof(CCommand));
}

int CDynamicData::Record(int id, const void* ptr, size_t size, const int* fdPtr) {
  VQ_LOG(VQ_LOG_VERBOSE, "Record", "Record");
  m_id = id;
  m_ptr = ptr;
  m_size = size;
  m_fd_ptr = fdPtr;
  return E_TARV_STATUS_SUCCESS;
}

int CDynamicData::Run(VQProgramType, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Run", "Run");
  VQ_LOG(VQ_LOG_INFO, nullptr, "CDynamicData: ptr(%p, %p), size(%u)", m_ptr, m_pHostPtr, static_cast<unsigned>(m_size));
  VQ_LOG(VQ_LOG_INFO, nullptr, "CDynamicData: fd (%p, %d, %p), bProtected(%d)", static_cast<const void*>(m_fd_ptr),
         m_fd, static_cast<const void*>(&m_fd), m_bProtected ? 1 : 0);
  // Without a replay context there is nothing to bind into.
  if (!context) return E_TARV_STATUS_SUCCESS;
  VQBufMap_Set(context->m_kBufMap, m_ptr, m_pHostPtr, m_size);
  // The import reads the descriptor through this entry when it runs, so it
  // sees the descriptor bound at that moment.
  if (m_fd_ptr) VQResMap_Set(context->m_kResMap, m_fd_ptr, &m_fd, m_bProtected ? 1u : 0u);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
