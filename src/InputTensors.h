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
  VQ_DECLARE_FIELDS()
 public:
  CInputTensors() = default;
  // A copy takes the name only: no tensors, no copies.
  CInputTensors(const CInputTensors& other) : CTensorList(other) {}

  CObject* CopyConstructTo() const override { return new CInputTensors(*this); }
  int GetMemoryUsed() const override;
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;
  int AddRecord(int id, const void* ptr, size_t size, const int* fdPtr) override;

  using BitTrueCopies = std::vector<std::pair<int32_t, CPointer<CStaticData>>>;
  const BitTrueCopies& GetInputsForBitTrue() const { return m_kInputsForBitTrue.m_kPairs; }

  template <class A>
  void Fields(A& a) {
    CTensorList::Fields(a);
    a("m_kInputsForBitTrue", m_kInputsForBitTrue, Json::None);
  }

 private:
  // One copy per id, in the order the ids were first added; copies that do
  // not resolve after a load are dropped, so nothing unresolved is ever run.
  CIdReferences<CStaticData> m_kInputsForBitTrue;
};

}  // namespace VQ
