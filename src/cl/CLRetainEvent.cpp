/*
 * Defines the event retain's Record and Run through the shared macros.
 */
#include "cl/CLRetainEvent.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainEvent)
VQ_CL_REFCOUNT_RECORD(CCLRetainEvent)
VQ_CL_REFCOUNT_RUN(CCLRetainEvent)

}  // namespace VQ
