/*
 * Defines Record and Run through the shared macros; Record also updates the recorded-memory map.
 */
#include "cl/CLRetainMemObject.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainMemObject)
VQ_CL_REFCOUNT_RECORD(CCLRetainMemObject)
VQ_CL_REFCOUNT_RUN(CCLRetainMemObject)

}  // namespace VQ
