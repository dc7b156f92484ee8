/*
 * Defines the program retain's Record and Run through the shared macros.
 */
#include "cl/CLRetainProgram.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLRetainProgram)
VQ_CL_REFCOUNT_RECORD(CCLRetainProgram)
VQ_CL_REFCOUNT_RUN(CCLRetainProgram)

}  // namespace VQ
