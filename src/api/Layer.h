// Included first by every header of the public API layer: the layers below
// it must not see them.
#pragma once
#if defined(TARV_LAYER) && TARV_LAYER < 3
#error "a header of the public API is included from a layer below it"
#endif
