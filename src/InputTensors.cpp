/*
 * Records a program's inputs and, while the bit-true switch is on, snapshots their bytes as well.
 * Recording goes to the base list first and then to the snapshot table; a run handles the base
 * tensors first and then the snapshots. Both paths read the switch at the moment they are called.
 */
#include "InputTensors.h"

#include "Config.h"
#include "Debug.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CInputTensors, CCommand)
VQ_IMPLEMENT_FACTORY(CInputTensors, "Tree")
VQ_IMPLEMENT_FIELDS(CInputTensors, CCommand, "Tree", true)

int CInputTensors::AddRecord(int id, const void* ptr, size_t size, const int* fdPtr) {
  CTensorList::AddRecord(id, ptr, size, fdPtr);
  if (CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed)) {
    CPointer<CStaticData> copy(new CStaticData());
    copy->Record(ptr, size);
    m_kInputsForBitTrue.Set(id, copy);
  }
  return E_TARV_STATUS_SUCCESS;
}

int CInputTensors::GetMemoryUsed() const {
  // Adds to the base total only this class's extra size and the table's entries; the snapshot
  // bytes themselves are not added here.
  return CTensorList::GetMemoryUsed() + static_cast<int>(sizeof(CInputTensors) - sizeof(CTensorList)) +
         static_cast<int>(m_kInputsForBitTrue.m_kPairs.size() * sizeof(BitTrueCopies::value_type));
}

int CInputTensors::Run(VQProgramType type, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Run");
  int status = RunTensors(type, context, "InputTensors: DynamicData[%d] is fail");
  if (status != E_TARV_STATUS_SUCCESS) return status;
  // Snapshots taken earlier stay unused if the switch is off by now.
  if (!CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed)) return E_TARV_STATUS_SUCCESS;
  // The recorded bytes replace the bound inputs, so the replay reads the
  // inputs as they were recorded.
  for (auto& pair : m_kInputsForBitTrue.m_kPairs) {
    status = pair.second->Run(type, context);
    if (status != E_TARV_STATUS_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "InputTensors: InputsForBitTrue[%d] is fail", pair.first);
      return status;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
