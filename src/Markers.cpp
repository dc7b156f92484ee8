#include "Bool.h"
#include "Debug.h"
#include "DummyCommand.h"
#include "JsonLog.h"
#include "Status.h"
#include "UpdateBool.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CBool, CObject)
VQ_IMPLEMENT_FACTORY(CBool, "Other")

void CBool::Log(CJsonLog& log) const {
  CObject::Log(log);
  log.Log("DiskUsed", "%d", GetDiskUsed());
  log.Log("m_bValue", "%d", m_bValue ? 1 : 0);
}

VQ_IMPLEMENT_RTTI(CUpdateBool, CCommand)
VQ_IMPLEMENT_FACTORY(CUpdateBool, "Other")

void CUpdateBool::Log(CJsonLog& log) const {
  CCommand::Log(log);
  log.Log("DiskUsed", "%d", GetDiskUsed());
}

int CUpdateBool::Run(VQProgramType, CContextLocal*) {
  VQ_LOG(VQ_LOG_VERBOSE, "Other", "Run");
  if (!m_kBool) {
    VQ_LOG(VQ_LOG_FATAL, nullptr, "bool is null");
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  m_kBool->Set(m_bUpdateValue);
  return E_TARV_STATUS_SUCCESS;
}

VQ_IMPLEMENT_RTTI(CDummyCommand, CCommand)
VQ_IMPLEMENT_FACTORY(CDummyCommand, "Other")

int CDummyCommand::Run(VQProgramType, CContextLocal*) {
  VQ_LOG(VQ_LOG_VERBOSE, "Other", "Run");
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
