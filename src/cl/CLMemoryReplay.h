// What the replays of the memory, transfer and mapping commands share: host
// extents checked against the bound range that translates their start, the
// completed event that stands for a skipped transfer, and the timing step of
// a map or unmap.
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ContextLocal.h"

namespace VQ {

enum class EHostExtent {
  Bound,    // the whole extent lies inside one bound range
  Unbound,  // its start lies in no range, or in one without live memory
  Short,    // its start is bound but the range ends before the extent does
};

// Translates the host extent [recorded, recorded + bytes). On Short the
// live start is given and "<owner>: <what>(%p, %p) holds %llu bytes, %llu
// needed" is logged at level 2; on Unbound nothing is logged.
EHostExtent LiveHostExtent(const CContextLocal& context, const char* owner, const char* what, const void* recorded,
                           uint64_t bytes, void** live);

// The live counterpart of a recorded address inside a range that has live
// memory; null otherwise (also past the start of a range entered without
// live memory).
void* BoundAddress(const CContextLocal& context, const void* recorded);

// The profiling switch, read once by a timed run for its trace section,
// its event out-pointer and its timing job alike.
bool ProfilingOn();
// The event out-pointer of a timed call: given when profiling or when the
// recording asked for an event.
inline cl_event* EventOut(bool profiling, cl_event recorded, cl_event& live) {
  return profiling || recorded ? &live : nullptr;
}

// A user event already set complete, in the context of the queue: what a
// skipped transfer on external memory answers, so later waits on it go
// through and the recorded release has a live event to free. Null when the
// driver cannot make one.
cl_event CompletedEvent(cl_command_queue queue);

// The live queue, or null after logging "<owner>: commandQueue is null".
cl_command_queue LiveQueue(const CContextLocal& context, const char* owner, cl_command_queue recorded);
// The live memory object and its tag, or null after logging "<owner>: clMem is null".
cl_mem LiveMem(const CContextLocal& context, const char* owner, cl_mem recorded, uint32_t* tag);

// The timing step of a map or unmap after its driver call succeeded: with
// profiling on, a timing job named after the call takes its own reference
// to the event; the run's own reference is given back when the recording
// asked for no event (the event then reads null).
void ProfileCall(bool profiling, const char* call, bool eventRecorded, cl_event& live);
// The timing step, then the recorded event (if any) entered with the live one.
void FinishTimedCall(CContextLocal& context, bool profiling, const char* call, cl_event recorded, cl_event live);

// Enters the event of a transfer skipped on external memory as an already
// completed event (nothing when the recording asked for no event).
void EnterSkippedEvent(CContextLocal& context, cl_command_queue liveQueue, cl_event recorded);

// A recorded read or write of a buffer, as its replay needs it.
struct CBufferTransfer {
  const char* m_szOwner;  // the command's class name
  const char* m_szCall;   // the OpenCL call's name
  bool m_bHostFirst;      // the host address is translated before the buffer
  cl_command_queue m_cmdQueue;
  cl_mem m_clMem;
  size_t m_cb;
  const void* m_ptr;
  const std::vector<cl_event>& m_kEventWaitList;
  cl_event m_event;
};

// The driver call of a transfer, given the live queue, buffer and host
// address, the live wait list and the event out-pointer (or null).
using TransferCall = std::function<cl_int(cl_command_queue, cl_mem, void*, cl_uint, const cl_event*, cl_event*)>;

// Replays a read or write: queue, then host address and buffer in the
// transfer's order; a transfer on external memory is skipped with a warning.
int RunBufferTransfer(CContextLocal& context, const CBufferTransfer& transfer, const TransferCall& call);

}  // namespace VQ
