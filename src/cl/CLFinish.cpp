/*
 * Stores the queue given to clFinish and, on replay, hands it to RunOnQueue with the driver call
 * and the two error texts.
 */
#include "cl/CLFinish.h"

#include "cl/OpenCL.h"

#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLFinish)

int CCLFinish::Record(cl_command_queue queue) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = queue;
  return E_TARV_STATUS_SUCCESS;
}

int CCLFinish::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  return RunOnQueue(*context, m_cmdQueue, VQ::clFinish, "CCLFinish: commandQueue is null",
                    "CCLFinish: clFinish is fail(%d)");
}

}  // namespace VQ
