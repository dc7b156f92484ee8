/*
 * Defines the program release's Record and Run through the shared macros.
 */
#include "cl/CLReleaseProgram.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLReleaseProgram)
VQ_CL_REFCOUNT_RECORD(CCLReleaseProgram)
VQ_CL_REFCOUNT_RUN(CCLReleaseProgram)

}  // namespace VQ
