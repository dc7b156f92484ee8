#include "TensorList.h"

#include "Debug.h"
#include "JsonLog.h"
#include "Status.h"

namespace VQ {

int32_t ReadTensorPairs(CStream& stream, CStream::CMemberLink* link, const CRTTI* expected, std::vector<int32_t>* ids) {
  int32_t count = StreamReadCount(stream, 12);
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    CObject* identity = nullptr;
    StreamRead(stream, id);
    StreamRead(stream, identity);
    if (link) link->AddMemberLink(identity, expected);
    if (ids) ids->push_back(id);
  }
  return count;
}

void WriteTensorPair(CStream& stream, int32_t id, const CObject* object) {
  StreamWrite(stream, id);
  StreamWrite(stream, object);
}

int CTensorList::GetMemoryUsed() const {
  return CCommand::GetMemoryUsed() + static_cast<int>(sizeof(CTensorList) - sizeof(CCommand)) +
         static_cast<int>(m_kDynamicData.size() * sizeof(std::pair<int32_t, CPointer<CDynamicData>>));
}

void CTensorList::Log(CJsonLog& log) const {
  CCommand::Log(log);
  log.Log("DiskUsed", "%d", GetDiskUsed());
  std::vector<CObject*> records;
  for (const auto& entry : m_kDynamicData) records.push_back(entry.second);
  log.Log("DynamicData", records);
}

int CTensorList::AddRecord(int id, const void* ptr, size_t size, const int* fdPtr) {
  CPointer<CDynamicData> record(new CDynamicData());
  record->Record(id, ptr, size, fdPtr);
  m_kDynamicData[id] = record;
  return E_TARV_STATUS_SUCCESS;
}

CDynamicData* CTensorList::FindRecord(int id) const {
  auto it = m_kDynamicData.find(id);
  return it == m_kDynamicData.end() ? nullptr : it->second.Get();
}

void CTensorList::SaveTensors(CStream& stream) const {
  StreamWrite(stream, static_cast<int32_t>(m_kDynamicData.size()));
  for (const auto& entry : m_kDynamicData) WriteTensorPair(stream, entry.first, entry.second);
}

void CTensorList::LoadTensors(CStream& stream, CStream::CMemberLink* link) {
  m_kDynamicData.clear();
  m_iPendingTensors = ReadTensorPairs(stream, link, &CDynamicData::ms_kRTTI, nullptr);
}

// Each resolved command is stored under its own id; references that do not
// resolve leave no entry.
void CTensorList::LinkTensors(CStream& stream, CStream::CMemberLink* link) {
  for (int32_t i = 0; i < m_iPendingTensors; ++i) {
    CDynamicData* record = ObjectCast<CDynamicData>(stream.GetObjectFromLinkMap(link->GetMemberLink()));
    if (record) m_kDynamicData[record->GetId()] = record;
  }
  m_iPendingTensors = 0;
}

void CTensorList::RegisterTensors(CStream& stream) {
  for (auto& entry : m_kDynamicData) entry.second->RegisterUniqueObject(stream);
}

int CTensorList::RunTensors(VQProgramType type, CContextLocal* context, const char* failFormat) {
  for (auto& entry : m_kDynamicData) {
    int status = entry.second->Run(type, context);
    if (status != E_TARV_STATUS_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, failFormat, entry.first);
      return status;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
