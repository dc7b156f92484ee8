/*
 * Stores the queue given to clFlush and repeats the call on replay within a trace section; a flush
 * submits queued work without waiting for it to complete.
 */
#include "cl/CLFlush.h"

#include "cl/OpenCL.h"

#include "ScopedTrace.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLFlush)

int CCLFlush::Record(cl_command_queue queue) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = queue;
  return E_TARV_STATUS_SUCCESS;
}

int CCLFlush::Run(VQProgramType, CContextLocal* context) {
  CScopedTrace trace("CCLFlush");
  VQ_CL_RUN_BEGIN(context);
  return RunOnQueue(*context, m_cmdQueue, VQ::clFlush, "CCLFlush: commandQueue is null",
                    "CCLFlush: clFlush is fail(%d)");
}

}  // namespace VQ
