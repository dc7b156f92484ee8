// A command that sets a shared flag when it runs.
#pragma once
#include "Bool.h"
#include "Command.h"
#include "FieldList.h"

namespace VQ {

// Holds the flag by a counted pointer, so the flag lives as long as a command refers to it, even
// after the caller releases it.
class CUpdateBool : public CCommand {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CUpdateBool)
  VQ_DECLARE_FIELDS()
 public:
  // Leaves the flag unset; Fields can fill in both members afterwards.
  CUpdateBool() = default;
  CUpdateBool(CBool* flag, bool value) : m_kBool(flag), m_bUpdateValue(value) {}
  // Copies the pointer, so original and copy set the same flag.
  CUpdateBool(const CUpdateBool& other) = default;

  CObject* CopyConstructTo() const override { return new CUpdateBool(*this); }
  int GetMemoryUsed() const override { return CCommand::GetMemoryUsed() + 16; }
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;

  CBool* GetBool() const { return m_kBool; }

  template <class A>
  void Fields(A& a) {
    a("m_bUpdateValue", m_bUpdateValue, Json::None);
    a("m_kBool", m_kBool, Json::None);
  }

 private:
  CPointer<CBool> m_kBool;
  bool m_bUpdateValue = false;
};

}  // namespace VQ
