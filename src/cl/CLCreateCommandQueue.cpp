/*
 * Records the arguments of clCreateCommandQueue together with the queue it returned, and creates a
 * matching queue on replay. Run needs live entries for the device and the context, which
 * CCLCreateContext makes, so that command has to run first.
 */
#include "cl/CLCreateCommandQueue.h"

#include "cl/OpenCL.h"

#include "Config.h"
#include "ContextLocal.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateCommandQueue)

int CCLCreateCommandQueue::Record(cl_context context, cl_device_id device, cl_command_queue_properties properties,
                                  cl_command_queue queue) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_device = device;
  m_properties = properties;
  m_cmdQueue = queue;
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateCommandQueue::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_device_id device = Required(*context, m_device, "CCLCreateCommandQueue: deviceId is null");
  if (!device) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_context liveContext = Required(*context, m_context, "CCLCreateCommandQueue: context is null");
  if (!liveContext) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // Profiling is added to a local copy: the recorded properties stay as the application gave them,
  // and a later run with profiling switched off does not inherit the flag.
  cl_command_queue_properties properties = m_properties;
  if (CConfig::GetInstance().m_bProfileCL.load(std::memory_order_relaxed)) properties |= CL_QUEUE_PROFILING_ENABLE;
  cl_int error = CL_SUCCESS;
  cl_command_queue queue = VQ::clCreateCommandQueue(liveContext, device, properties, &error);
  if (error != CL_SUCCESS || !queue) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateCommandQueue: clCreateCommandQueue is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLCreateCommandQueue: cmdQueue(%p, %p)", static_cast<void*>(m_cmdQueue),
         static_cast<void*>(queue));
  // Entered after the checks, so a failed creation leaves the map's entry for this handle as it
  // was.
  Enter(*context, m_cmdQueue, queue);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
