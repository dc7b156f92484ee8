/*
 * Gives COutputTensors its type record and stream factory, and runs it by handing RunTensors the
 * message format for a failure.
 */
#include "OutputTensors.h"

#include "Debug.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(COutputTensors, CCommand)
VQ_IMPLEMENT_FACTORY(COutputTensors, "Tree")
VQ_IMPLEMENT_FIELDS(COutputTensors, CCommand, "Tree", true)

int COutputTensors::Run(VQProgramType type, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Run");
  return RunTensors(type, context, "OutputTensors: DynamicData[%d] is fail");
}

}  // namespace VQ
