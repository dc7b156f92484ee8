// A program's output tensors.
#pragma once
#include "TensorList.h"

namespace VQ {

class COutputTensors : public CTensorList {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(COutputTensors)
 public:
  COutputTensors() = default;
  COutputTensors(const COutputTensors& other) : CTensorList(other) {}

  CObject* CopyConstructTo() const override { return new COutputTensors(*this); }
  void Load(CStream& stream, CStream::CMemberLink* link) override;
  void Link(CStream& stream, CStream::CMemberLink* link) override;
  bool RegisterUniqueObject(CStream& stream) override;
  void Save(CStream& stream) override;
  int GetDiskUsed() const override { return CCommand::GetDiskUsed() + GetTensorDiskUsed(); }
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;
};

}  // namespace VQ
