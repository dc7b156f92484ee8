// Included first by every header of the OpenCL layer: the command-list core
// below it must not see them.
#pragma once
#if defined(TARV_LAYER) && TARV_LAYER < 2
#error "a header of the OpenCL layer is included from the command-list core"
#endif
