/*
 * Defines the context retain's Record and Run through the shared macros.
 */
#include "cl/CLRetainContext.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainContext)
VQ_CL_REFCOUNT_RECORD(CCLRetainContext)
VQ_CL_REFCOUNT_RUN(CCLRetainContext)

}  // namespace VQ
