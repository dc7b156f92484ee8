// What the replays of the memory, transfer and mapping commands share: host
// extents checked against the bound range that translates their start, the
// completed event that stands for a skipped transfer, and the timing step of
// a map or unmap.
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include <cstdint>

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

// A user event already set complete, in the context of the queue: what a
// skipped transfer on external memory answers, so later waits on it go
// through and the recorded release has a live event to free. Null when the
// driver cannot make one.
cl_event CompletedEvent(cl_command_queue queue);

// The timing step of a map or unmap after its driver call succeeded: with
// profiling on, a timing job named after the call takes its own reference
// to the event; the run's own reference is given back when the recording
// asked for no event (the event then reads null).
void ProfileCall(bool profiling, const char* call, bool eventRecorded, cl_event& live);

}  // namespace VQ
