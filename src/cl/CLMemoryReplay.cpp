#include "cl/CLMemoryReplay.h"

#include "Config.h"
#include "Debug.h"
#include "JobQ.h"
#include "cl/CLCommand.h"
#include "cl/CLProfileJob.h"
#include "cl/OpenCL.h"

namespace VQ {

EHostExtent LiveHostExtent(const CContextLocal& context, const char* owner, const char* what, const void* recorded,
                           uint64_t bytes, void** live) {
  uint64_t available = 0;
  *live = nullptr;
  // A null address, an address in no range and a range without live memory all end as Unbound,
  // with the output set back to null.
  if (!recorded || !CCLCommand::LiveRange(context, recorded, live, &available) || !*live) {
    *live = nullptr;
    return EHostExtent::Unbound;
  }
  // The available bytes count from the recorded address to the end of its range. At 64 bytes into
  // a range of 256 there are 192 left: a request for 192 is Bound, one for 193 is Short.
  if (bytes <= available) return EHostExtent::Bound;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: %s(%p, %p) holds %llu bytes, %llu needed", owner, what, recorded, *live,
         static_cast<unsigned long long>(available), static_cast<unsigned long long>(bytes));
  return EHostExtent::Short;
}

void* BoundAddress(const CContextLocal& context, const void* recorded) {
  void* live = nullptr;
  // An extent of 0 bytes fits any bound range, so Short cannot occur and the empty names are never
  // logged.
  return LiveHostExtent(context, "", "", recorded, 0, &live) == EHostExtent::Bound ? live : nullptr;
}

// Relaxed ordering covers this flag alone; a caller must not take it as a sign that other settings
// are visible.
bool ProfilingOn() { return CConfig::GetInstance().m_bProfileCL.load(std::memory_order_relaxed); }

cl_event CompletedEvent(cl_command_queue queue) {
  cl_context context = nullptr;
  // A user event belongs to a context, and a command can only wait on events of its own context,
  // so the queue's context is used.
  if (VQ::clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS)
    return nullptr;
  cl_int error = CL_SUCCESS;
  cl_event event = VQ::clCreateUserEvent(context, &error);
  if (!event || error != CL_SUCCESS) return nullptr;
  if (VQ::clSetUserEventStatus(event, CL_COMPLETE) != CL_SUCCESS) {
    // An event that cannot be set complete would block its waiters for good, so it is released and
    // null is returned.
    VQ::clReleaseEvent(event);
    return nullptr;
  }
  return event;
}

cl_command_queue LiveQueue(const CContextLocal& context, const char* owner, cl_command_queue recorded) {
  cl_command_queue queue = CCLCommand::Live(context, recorded);
  if (!queue) VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: commandQueue is null", owner);
  return queue;
}

cl_mem LiveMem(const CContextLocal& context, const char* owner, cl_mem recorded, uint32_t* tag) {
  cl_mem mem = CCLCommand::Live(context, recorded, tag);
  if (!mem) VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: clMem is null", owner);
  return mem;
}

void FinishTimedCall(CContextLocal& context, bool profiling, const char* call, cl_event recorded, cl_event live) {
  ProfileCall(profiling, call, recorded != nullptr, live);
  CCLCommand::Enter(context, recorded, live);
}

void ProfileCall(bool profiling, const char* call, bool eventRecorded, cl_event& live) {
  if (!profiling || !live) return;
  // The job must take its reference before the release below, which could otherwise free the event
  // it is to time.
  CThreadJobQ::GetInstance().EnqueueJob(new CCLProfileJob(call, live));
  // With a recorded event the run's reference is kept, for the caller to enter in the map.
  if (eventRecorded) return;
  if (live) VQ::clReleaseEvent(live);
  live = nullptr;
}

void EnterSkippedEvent(CContextLocal& context, cl_command_queue liveQueue, cl_event recorded) {
  if (recorded) CCLCommand::Enter(context, recorded, CompletedEvent(liveQueue));
}

namespace {

// The host extent of a transfer: 0 with its live start, else the status.
int TransferHost(const CContextLocal& context, const CBufferTransfer& transfer, void** host) {
  switch (LiveHostExtent(context, transfer.m_szOwner, "ptr", transfer.m_ptr, transfer.m_cb, host)) {
    case EHostExtent::Bound:
      return E_TARV_STATUS_SUCCESS;
    case EHostExtent::Unbound:
      VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: ptr(%p, nullptr) is null", transfer.m_szOwner, transfer.m_ptr);
      break;
    case EHostExtent::Short:
      break;
  }
  // Both failures share this status; the short extent was logged by LiveHostExtent.
  return E_TARV_STATUS_NO_LIVE_ADDRESS;
}

int TransferBuffer(const CContextLocal& context, const CBufferTransfer& transfer, cl_mem* mem, uint32_t* tag) {
  *mem = LiveMem(context, transfer.m_szOwner, transfer.m_clMem, tag);
  return *mem ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_NO_LIVE_HANDLE;
}

}  // namespace

int RunBufferTransfer(CContextLocal& context, const CBufferTransfer& transfer, const TransferCall& call) {
  if (!transfer.m_ptr) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "%s: key m_ptr is null but no error.", transfer.m_szOwner);
    return E_TARV_STATUS_SUCCESS;
  }
  cl_command_queue queue = LiveQueue(context, transfer.m_szOwner, transfer.m_cmdQueue);
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  void* host = nullptr;
  cl_mem mem = nullptr;
  uint32_t tag = 0;
  int status =
      transfer.m_bHostFirst ? TransferHost(context, transfer, &host) : TransferBuffer(context, transfer, &mem, &tag);
  if (status == E_TARV_STATUS_SUCCESS)
    status =
        transfer.m_bHostFirst ? TransferBuffer(context, transfer, &mem, &tag) : TransferHost(context, transfer, &host);
  if (status != E_TARV_STATUS_SUCCESS) return status;
  std::vector<cl_event> waitList;
  CCLCommand::LiveWaitList(context, transfer.m_kEventWaitList, waitList);
  if (tag == 1) {
    VQ_LOG(VQ_LOG_WARNING, nullptr, "%s: %s can't be used with external memory", transfer.m_szOwner, transfer.m_szCall);
    EnterSkippedEvent(context, queue, transfer.m_event);
    return E_TARV_STATUS_SUCCESS;
  }
  cl_event event = nullptr;
  cl_int error = call(queue, mem, host, CCLCommand::WaitListCount(waitList), CCLCommand::WaitListPtr(waitList),
                      transfer.m_event ? &event : nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: %s is fail(%d)", transfer.m_szOwner, transfer.m_szCall, error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  CCLCommand::Enter(context, transfer.m_event, event);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
