// A marker command: does nothing, serves as a findable place holder.
#pragma once
#include "Command.h"
#include "FieldList.h"

namespace VQ {

class CDummyCommand : public CCommand {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CDummyCommand)
  VQ_DECLARE_FIELDS()
 public:
  CDummyCommand() = default;
  CDummyCommand(const CDummyCommand& other) = default;
  CObject* CopyConstructTo() const override { return new CDummyCommand(*this); }
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;

  template <class A>
  void Fields(A&) {}
};

}  // namespace VQ
