/*
 * Defines the kernel release's Record and Run through the shared macros.
 */
#include "cl/CLReleaseKernel.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLReleaseKernel)
VQ_CL_REFCOUNT_RECORD(CCLReleaseKernel)
VQ_CL_REFCOUNT_RUN(CCLReleaseKernel)

}  // namespace VQ
