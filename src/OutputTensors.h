// A program's output tensors.
#pragma once
#include "TensorList.h"

namespace VQ {

// A tensor list command with its own type record and factory; the using declaration keeps
// CCommand's Run overloads visible, which the override would otherwise hide.
class COutputTensors : public CTensorList {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(COutputTensors)
  VQ_DECLARE_FIELDS()
 public:
  COutputTensors() = default;
  COutputTensors(const COutputTensors& other) : CTensorList(other) {}

  CObject* CopyConstructTo() const override { return new COutputTensors(*this); }
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;
};

}  // namespace VQ
