#include "Bool.h"
#include "Debug.h"
#include "DummyCommand.h"
#include "JsonLog.h"
#include "Program.h"
#include "Status.h"
#include "UpdateBool.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CBool, CObject)
VQ_IMPLEMENT_FACTORY(CBool, "Other")

VQ_IMPLEMENT_FIELDS(CBool, CObject, "Other", true)

VQ_IMPLEMENT_RTTI(CUpdateBool, CCommand)
VQ_IMPLEMENT_FACTORY(CUpdateBool, "Other")

VQ_IMPLEMENT_FIELDS(CUpdateBool, CCommand, "Other", true)

int CUpdateBool::Run(VQProgramType, CContextLocal*) {
  VQ_LOG(VQ_LOG_VERBOSE, "Other", "Run");
  if (!m_kBool) {
    VQ_LOG(VQ_LOG_FATAL, nullptr, "bool is null");
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // An update that switches off the program holding it makes that program
  // run once: the flag keeps the state in which the program runs.
  const CProgram* program = GetAttachedProgram();
  if (program && program->GetCondition() == m_kBool.Get() && program->GetConditionValue() != m_bUpdateValue)
    m_kBool->KeepStartState(program->GetConditionValue());
  m_kBool->Set(m_bUpdateValue);
  return E_TARV_STATUS_SUCCESS;
}

VQ_IMPLEMENT_RTTI(CDummyCommand, CCommand)
VQ_IMPLEMENT_FACTORY(CDummyCommand, "Other")
VQ_IMPLEMENT_FIELDS(CDummyCommand, CCommand, "Other", false)

int CDummyCommand::Run(VQProgramType, CContextLocal*) {
  VQ_LOG(VQ_LOG_VERBOSE, "Other", "Run");
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
