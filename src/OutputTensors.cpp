#include "OutputTensors.h"

#include "Debug.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(COutputTensors, CCommand)
VQ_IMPLEMENT_FACTORY(COutputTensors, "Tree")

void COutputTensors::Load(CStream& stream, CStream::CMemberLink* link) {
  CCommand::Load(stream, link);
  LoadTensors(stream, link);
}

void COutputTensors::Link(CStream& stream, CStream::CMemberLink* link) {
  CCommand::Link(stream, link);
  LinkTensors(stream, link);
}

bool COutputTensors::RegisterUniqueObject(CStream& stream) {
  if (!CCommand::RegisterUniqueObject(stream)) return false;
  RegisterTensors(stream);
  return true;
}

void COutputTensors::Save(CStream& stream) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Save");
  CCommand::Save(stream);
  SaveTensors(stream);
}

int COutputTensors::Run(VQProgramType type, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Run");
  return RunTensors(type, context, "OutputTensors: DynamicData[%d] is fail");
}

}  // namespace VQ
