#include "cl/ReplayObjects.h"

#include <vector>

#include "ContextGlobal.h"
#include "Debug.h"
#include "cl/OpenCL.h"
#include "cl/ZulTrace.h"

namespace VQ {

namespace {

using Entry = CResourceMap::_Data;
using Entries = std::vector<Entry>;

// The release call of each kind the replay can hold.
struct CReleaseCall {
  EResourceKind m_eKind;
  const char* m_szName;
  cl_int (*m_pCall)(int64_t live);
};

template <class T, cl_int (*Release)(T)>
cl_int ReleaseAs(int64_t live) {
  return Release(ResourceValue<T>(live));
}

// Children before parents: the order of the teardown.
const CReleaseCall kReleaseCalls[] = {
    {EResourceKind::Event, "clReleaseEvent", &ReleaseAs<cl_event, &VQ::clReleaseEvent>},
    {EResourceKind::Kernel, "clReleaseKernel", &ReleaseAs<cl_kernel, &VQ::clReleaseKernel>},
    {EResourceKind::Program, "clReleaseProgram", &ReleaseAs<cl_program, &VQ::clReleaseProgram>},
    {EResourceKind::Memory, "clReleaseMemObject", &ReleaseAs<cl_mem, &VQ::clReleaseMemObject>},
    {EResourceKind::CommandQueue, "clReleaseCommandQueue", &ReleaseAs<cl_command_queue, &VQ::clReleaseCommandQueue>},
    {EResourceKind::Context, "clReleaseContext", &ReleaseAs<cl_context, &VQ::clReleaseContext>},
};

const CReleaseCall* ReleaseCallOf(EResourceKind kind) {
  for (const CReleaseCall& call : kReleaseCalls)
    if (call.m_eKind == kind) return &call;
  return nullptr;
}

// The texts the process keeps under a live kernel or program.
void Forget(EResourceKind kind, int64_t live) {
  if (kind == EResourceKind::Kernel) {
    cl_kernel kernel = ResourceValue<cl_kernel>(live);
    CContextGlobal::GetInstance().ForgetKernelName(kernel);
    clForgetKernelName(kernel);
  } else if (kind == EResourceKind::Program) {
    CContextGlobal::GetInstance().ForgetProgramBuildOption(ResourceValue<cl_program>(live));
  }
}

void FinishQueue(const Entry& entry) {
  if (entry.m_eKind != EResourceKind::CommandQueue) return;
  void* queue = ResourceValue<void*>(entry.m_lLive);
  cl_int error = VQ::clFinish(static_cast<cl_command_queue>(queue));
  if (error != CL_SUCCESS) VQ_LOG(VQ_LOG_ERROR, nullptr, "CContextLocal: clFinish(%p) is fail(%d)", queue, error);
}

void FinishQueues(const Entries& entries) {
  for (const Entry& entry : entries) FinishQueue(entry);
}

// Every queue the replay holds.
void FinishHeldQueues(const CResourceMap& map) {
  for (const auto& [recorded, entry] : map.m_kMap)
    if (entry.m_bHeld) FinishQueue(entry);
}

void GiveBackAll(const Entries& entries, EResourceKind kind) {
  for (const Entry& entry : entries)
    if (entry.m_eKind == kind) GiveBack(kind, entry.m_lLive, entry.m_uiRefCount);
}

void FreeSvm(const CSvmAllocation& allocation) {
  VQ::clSVMFree(static_cast<cl_context>(allocation.m_pContext), allocation.m_pLive);
  if (allocation.m_bContextHeld) GiveBack(EResourceKind::Context, ResourceKey(allocation.m_pContext));
}

void FreeSvmAllocations(CContextLocal& context) {
  for (const auto& [recorded, allocation] : context.m_kSvmAllocations) FreeSvm(allocation);
  context.m_kSvmAllocations.clear();
}

}  // namespace

void GiveBack(EResourceKind kind, int64_t live, uint32_t count) {
  const CReleaseCall* call = ReleaseCallOf(kind);
  if (!call || live == 0) return;
  // Forgotten first: once released, the handle may name a new object.
  Forget(kind, live);
  for (uint32_t i = 0; i < count; ++i) {
    cl_int error = call->m_pCall(live);
    if (error == CL_SUCCESS) continue;
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CContextLocal: %s(%p) is fail(%d)", call->m_szName, ResourceValue<void*>(live),
           error);
    return;
  }
}

void ReleaseRetiredEntries(CContextLocal& context) {
  // Given back in place: the list keeps its storage for the next run.
  Entries& retired = context.m_kResMap.m_kRetired;
  FinishQueues(retired);
  for (const CReleaseCall& call : kReleaseCalls) GiveBackAll(retired, call.m_eKind);
  retired.clear();
}

void ForgetBeforeLastRelease(const CResourceMap& map, int64_t recorded, EResourceKind kind) {
  const Entry* entry = map.Find(recorded, kind);
  if (entry && entry->m_bHeld && entry->m_uiRefCount <= 1) Forget(kind, entry->m_lLive);
}

void KeepSvmAllocation(CContextLocal& context, const void* recorded, void* live, uint64_t size,
                       cl_context liveContext) {
  CSvmAllocation& kept = context.m_kSvmAllocations[BufferAddress(recorded)];
  if (kept.m_pLive) {
    // Work still queued may use the allocation this one replaces.
    FinishHeldQueues(context.m_kResMap);
    FreeSvm(kept);
  }
  kept.m_pLive = live;
  kept.m_ulSize = size;
  kept.m_pContext = liveContext;
  cl_int error = VQ::clRetainContext(liveContext);
  kept.m_bContextHeld = error == CL_SUCCESS;
  if (error != CL_SUCCESS)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CContextLocal: clRetainContext(%p) is fail(%d)", static_cast<void*>(liveContext),
           error);
}

bool FreeSvmAllocation(CContextLocal& context, void* live) {
  std::map<int64_t, CSvmAllocation>& kept = context.m_kSvmAllocations;
  const uintptr_t address = reinterpret_cast<uintptr_t>(live);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(it->second.m_pLive);
    if (address != start && (address < start || address - start >= it->second.m_ulSize)) continue;
    FreeSvm(it->second);
    kept.erase(it);
    return true;
  }
  return false;
}

void ReleaseReplayObjects(CContextLocal& context) {
  CResourceMap& map = context.m_kResMap;
  Entries held;
  held.swap(map.m_kRetired);
  for (auto it = map.m_kMap.begin(); it != map.m_kMap.end();) {
    if (!it->second.m_bHeld) {
      ++it;
      continue;
    }
    held.push_back(it->second);
    it = map.m_kMap.erase(it);
  }
  // Nothing the replay queued may land after its context has gone.
  FinishQueues(held);
  // The SVM allocations go after the memory objects, before the queues.
  for (const CReleaseCall& call : kReleaseCalls) {
    if (call.m_eKind == EResourceKind::CommandQueue) FreeSvmAllocations(context);
    GiveBackAll(held, call.m_eKind);
  }
}

void DeleteReplayContext(CContextLocal* context) {
  if (!context) return;
  ReleaseReplayObjects(*context);
  delete context;
}

}  // namespace VQ
