/*
 * Keeps one counted record per tensor id in an ordered map and runs them in turn. Adding under a
 * known id drops the list's hold on the old record.
 */
#include "TensorList.h"

#include "Debug.h"
#include "JsonLog.h"
#include "Status.h"

namespace VQ {

int CTensorList::GetMemoryUsed() const {
  // Counts the id and pointer pairs, not the data the records hold.
  return CCommand::GetMemoryUsed() + static_cast<int>(sizeof(CTensorList) - sizeof(CCommand)) +
         static_cast<int>(m_kDynamicData.m_kRecords.size() * sizeof(std::pair<int32_t, CPointer<CDynamicData>>));
}

int CTensorList::AddRecord(int id, const void* ptr, size_t size, const int* fdPtr) {
  CPointer<CDynamicData> record(new CDynamicData());
  record->Record(id, ptr, size, fdPtr);
  m_kDynamicData.m_kRecords[id] = record;
  return E_TARV_STATUS_SUCCESS;
}

CDynamicData* CTensorList::FindRecord(int id) const {
  auto it = m_kDynamicData.m_kRecords.find(id);
  return it == m_kDynamicData.m_kRecords.end() ? nullptr : it->second.Get();
}

int CTensorList::RunTensors(VQProgramType type, CContextLocal* context, const char* failFormat) {
  for (auto& entry : m_kDynamicData.m_kRecords) {
    int status = entry.second->Run(type, context);
    if (status != E_TARV_STATUS_SUCCESS) {
      // failFormat must take one int, the tensor id. Records with higher ids are not run.
      VQ_LOG(VQ_LOG_ERROR, nullptr, failFormat, entry.first);
      return status;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
