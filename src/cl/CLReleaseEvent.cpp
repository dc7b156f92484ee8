/*
 * Defines the event release's Record and Run through the shared macros.
 */
#include "cl/CLReleaseEvent.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLReleaseEvent)
VQ_CL_REFCOUNT_RECORD(CCLReleaseEvent)
VQ_CL_REFCOUNT_RUN(CCLReleaseEvent)

}  // namespace VQ
