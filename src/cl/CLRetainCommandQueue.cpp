/*
 * Defines the queue retain's Record and Run through the shared macros.
 */
#include "cl/CLRetainCommandQueue.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainCommandQueue)
VQ_CL_REFCOUNT_RECORD(CCLRetainCommandQueue)
VQ_CL_REFCOUNT_RUN(CCLRetainCommandQueue)

}  // namespace VQ
