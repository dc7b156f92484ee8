/*
 * Defines the kernel retain's Record and Run through the shared macros.
 */
#include "cl/CLRetainKernel.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainKernel)
VQ_CL_REFCOUNT_RECORD(CCLRetainKernel)
VQ_CL_REFCOUNT_RUN(CCLRetainKernel)

}  // namespace VQ
