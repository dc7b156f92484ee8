#include "InputTensors.h"

#include "Config.h"
#include "Debug.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CInputTensors, CCommand)
VQ_IMPLEMENT_FACTORY(CInputTensors, "Tree")

void CInputTensors::SetBitTrueCopy(int32_t id, CStaticData* copy) {
  for (auto& pair : m_kInputsForBitTrue) {
    if (pair.first == id) {
      pair.second = copy;
      return;
    }
  }
  m_kInputsForBitTrue.emplace_back(id, copy);
}

int CInputTensors::AddRecord(int id, const void* ptr, size_t size, const int* fdPtr) {
  CTensorList::AddRecord(id, ptr, size, fdPtr);
  if (CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed)) {
    CPointer<CStaticData> copy(new CStaticData());
    copy->Record(ptr, size);
    SetBitTrueCopy(id, copy);
  }
  return E_TARV_STATUS_SUCCESS;
}

void CInputTensors::Load(CStream& stream, CStream::CMemberLink* link) {
  CCommand::Load(stream, link);
  LoadTensors(stream, link);
  m_kInputsForBitTrue.clear();
  m_kPendingCopies.clear();
  ReadTensorPairs(stream, link, &CStaticData::ms_kRTTI, &m_kPendingCopies);
}

// Copies that do not resolve are dropped, so nothing unresolved is ever run.
void CInputTensors::Link(CStream& stream, CStream::CMemberLink* link) {
  CCommand::Link(stream, link);
  LinkTensors(stream, link);
  for (int32_t id : m_kPendingCopies) {
    CStaticData* copy = ObjectCast<CStaticData>(stream.GetObjectFromLinkMap(link->GetMemberLink()));
    if (copy) SetBitTrueCopy(id, copy);
  }
  m_kPendingCopies.clear();
}

bool CInputTensors::RegisterUniqueObject(CStream& stream) {
  if (!CCommand::RegisterUniqueObject(stream)) return false;
  RegisterTensors(stream);
  for (auto& pair : m_kInputsForBitTrue) pair.second->RegisterUniqueObject(stream);
  return true;
}

void CInputTensors::Save(CStream& stream) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Save");
  CCommand::Save(stream);
  SaveTensors(stream);
  StreamWrite(stream, static_cast<int32_t>(m_kInputsForBitTrue.size()));
  for (const auto& pair : m_kInputsForBitTrue) WriteTensorPair(stream, pair.first, pair.second);
}

int CInputTensors::GetMemoryUsed() const {
  return CTensorList::GetMemoryUsed() + static_cast<int>(sizeof(CInputTensors) - sizeof(CTensorList)) +
         static_cast<int>(m_kInputsForBitTrue.size() * sizeof(BitTrueCopies::value_type));
}

int CInputTensors::GetDiskUsed() const {
  return CCommand::GetDiskUsed() + GetTensorDiskUsed() + 4 + 12 * static_cast<int>(m_kInputsForBitTrue.size());
}

int CInputTensors::Run(VQProgramType type, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Run");
  int status = RunTensors(type, context, "InputTensors: DynamicData[%d] is fail");
  if (status != E_TARV_STATUS_SUCCESS) return status;
  if (!CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed)) return E_TARV_STATUS_SUCCESS;
  // The recorded bytes replace the bound inputs, so the replay reads the
  // inputs as they were recorded.
  for (auto& pair : m_kInputsForBitTrue) {
    status = pair.second->Run(type, context);
    if (status != E_TARV_STATUS_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "InputTensors: InputsForBitTrue[%d] is fail", pair.first);
      return status;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
