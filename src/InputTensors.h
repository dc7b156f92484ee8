// A program's input tensors; with the bit-true switch on it also keeps a
// byte copy of each input as it was when recorded.
#pragma once
#include <utility>
#include <vector>

#include "StaticData.h"
#include "TensorList.h"

namespace VQ {

class CInputTensors : public CTensorList {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CInputTensors)
 public:
  CInputTensors() = default;
  // A copy takes the name only: no tensors, no copies.
  CInputTensors(const CInputTensors& other) : CTensorList(other) {}

  CObject* CopyConstructTo() const override { return new CInputTensors(*this); }
  void Load(CStream& stream, CStream::CMemberLink* link) override;
  void Link(CStream& stream, CStream::CMemberLink* link) override;
  bool RegisterUniqueObject(CStream& stream) override;
  void Save(CStream& stream) override;
  int GetMemoryUsed() const override;
  int GetDiskUsed() const override;
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;
  int AddRecord(int id, const void* ptr, size_t size, const int* fdPtr) override;

  using BitTrueCopies = std::vector<std::pair<int32_t, CPointer<CStaticData>>>;
  const BitTrueCopies& GetInputsForBitTrue() const { return m_kInputsForBitTrue; }

 private:
  // One copy per id, in the order the ids were first added.
  void SetBitTrueCopy(int32_t id, CStaticData* copy);

  BitTrueCopies m_kInputsForBitTrue;
  std::vector<int32_t> m_kPendingCopies;  // ids of copies read by a load
};

}  // namespace VQ
