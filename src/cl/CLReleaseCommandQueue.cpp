/*
 * Defines the queue release's Record and Run through the shared macros.
 */
#include "cl/CLReleaseCommandQueue.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLReleaseCommandQueue)
VQ_CL_REFCOUNT_RECORD(CCLReleaseCommandQueue)
VQ_CL_REFCOUNT_RUN(CCLReleaseCommandQueue)

}  // namespace VQ
