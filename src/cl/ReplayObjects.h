// What a replay made and still holds: the driver references of the held
// entries of its handle map and its SVM allocations. They are given back
// when a new entry replaces one and when the replay context goes, that
// after the context's queues have finished, so that no work of the replay
// outlives it; the texts the process keeps for a given-back kernel or
// program go with it. Objects the driver still uses stay alive by its own
// counts; descriptors are never closed here.
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include <cstdint>

#include "ContextLocal.h"

namespace VQ {

// Gives back references of a live object the replay holds, count of them;
// nothing for kinds the replay never holds (devices, platforms).
void GiveBack(EResourceKind kind, int64_t live, uint32_t count = 1);

// Gives back the entries a new entry of their recorded handle replaced, a
// queue finished first.
void ReleaseRetiredEntries(CContextLocal& context);
inline void ReleaseRetired(CContextLocal& context) {
  if (!context.m_kResMap.m_kRetired.empty()) ReleaseRetiredEntries(context);
}

// Before a recorded release that gives back the last reference of a held
// entry: the process forgets the object's texts first, since once released
// its handle may name a new object.
void ForgetBeforeLastRelease(const CResourceMap& map, int64_t recorded, EResourceKind kind);

// An SVM allocation a run made under a recorded address; one made before
// under the same address is freed, after the replay's queues have finished.
void KeepSvmAllocation(CContextLocal& context, const void* recorded, void* live, uint64_t size, cl_context liveContext);
// Frees the allocation this replay made that holds the live address (the
// driver is given the allocation's start): false when none holds it.
bool FreeSvmAllocation(CContextLocal& context, void* live);

// Finishes every queue the replay holds, then gives back all it holds,
// children before parents: events, kernels, programs, memory objects, SVM
// allocations, queues, contexts. Entries of what it does not hold stay.
void ReleaseReplayObjects(CContextLocal& context);
// The same, then deletes the context; nothing for null.
void DeleteReplayContext(CContextLocal* context);

}  // namespace VQ
