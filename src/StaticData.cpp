/*
 * Copies a block of host memory and, on replay, enters the recorded address in the context's
 * buffer map with the copy as its live memory.
 */
#include "StaticData.h"

#include <algorithm>
#include <cstring>

#include "ContextLocal.h"
#include "Debug.h"
#include "JsonLog.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CStaticData, CCommand)
VQ_IMPLEMENT_FACTORY_TAGS(CStaticData, "Factory", "Load")
VQ_IMPLEMENT_FIELDS(CStaticData, CCommand, "Save", true)

int CStaticData::GetMemoryUsed() const {
  return CCommand::GetMemoryUsed() + static_cast<int>(sizeof(CStaticData) - sizeof(CCommand)) +
         static_cast<int>(m_kBuffer.m_kBytes.size());
}

// A null ptr stores size 0 and empties the copy, whatever size says, so the range and the copy
// agree as LoadCheck requires.
int CStaticData::Record(const void* ptr, size_t size) {
  VQ_LOG(VQ_LOG_VERBOSE, "Record", "Record");
  m_ptr = ptr;
  m_size = ptr ? size : 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(ptr);
  if (bytes)
    m_kBuffer.m_kBytes.assign(bytes, bytes + size);
  else
    m_kBuffer.m_kBytes.clear();
  return E_TARV_STATUS_SUCCESS;
}

int CStaticData::Allocate(size_t size) {
  const size_t old = m_kBuffer.m_kBytes.size();
  m_kBuffer.m_kBytes.resize(size);
  // Growing from 4 to 10 bytes clears the 6 from offset 4; shrinking clears nothing.
  if (size > old) std::memset(m_kBuffer.m_kBytes.data() + old, 0, size - old);
  return E_TARV_STATUS_SUCCESS;
}

int CStaticData::Run(VQProgramType, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Run", "Run");
  VQ_LOG(VQ_LOG_INFO, nullptr, "StaticData: ptr(%p, %p), size(%u)", m_ptr, static_cast<const void*>(GetData()),
         static_cast<unsigned>(m_size));
  if (!context) return E_TARV_STATUS_SUCCESS;
  // Never more of the range than the copy holds.
  uint64_t mapped = std::min<uint64_t>(m_size, m_kBuffer.m_kBytes.size());
  // After Allocate alone m_size is still 0, so zero bytes are mapped however large the copy is.
  VQBufMap_Set(context->m_kBufMap, m_ptr, GetData(), mapped);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
