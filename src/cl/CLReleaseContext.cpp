/*
 * Defines the context release's Record and Run through the shared macros.
 */
#include "cl/CLReleaseContext.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLReleaseContext)
VQ_CL_REFCOUNT_RECORD(CCLReleaseContext)
VQ_CL_REFCOUNT_RUN(CCLReleaseContext)

}  // namespace VQ
