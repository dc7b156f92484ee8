// Build-time checks that the lists of what each OpenCL call is agree: every
// entry point the entry list hands over has an attach function in the
// attach list and the other way round, and the public header declares each
// attach function with the attach list's parameters. Compiles to nothing.
#include <type_traits>

#include "tarv/tarv.h"

namespace {

// One flag per attach function, under the OpenCL call's name.
namespace attach_function {
#define CL_ATTACH(name, params, args, refused, programRefused) constexpr bool cl##name = true;
#define CL_ATTACH_NONE(name, params) constexpr bool cl##name = true;
#define CL_ATTACH_NONE0(name) constexpr bool cl##name = true;
#include "cl/CLAttach.def"
#undef CL_ATTACH
#undef CL_ATTACH_NONE
#undef CL_ATTACH_NONE0
}  // namespace attach_function

// A handed-over entry without an attach function fails to compile here.
#define VQ_HAS_ATTACH_ATTACH(name) static_assert(attach_function::name, #name);
#define VQ_HAS_ATTACH_NEVER(name)
#define CL_ENTRY(shape, ret, name, params, args, kind, attach) VQ_HAS_ATTACH_##kind(name)
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY

// As many attach functions as handed-over entries, so none is left over.
#define VQ_COUNT_ATTACH 1
#define VQ_COUNT_NEVER 0
#define CL_ENTRY(shape, ret, name, params, args, kind, attach) +VQ_COUNT_##kind
static_assert(0
#include "cl/CLEntryPoints.def"
                  == 80,
              "80 calls are handed to attach functions");
#undef CL_ENTRY
#define CL_ATTACH(name, params, args, refused, programRefused) +1
#define CL_ATTACH_NONE(name, params) +1
#define CL_ATTACH_NONE0(name) +1
static_assert(0
#include "cl/CLAttach.def"
                  == 80,
              "80 attach functions");
#undef CL_ATTACH_NONE
#undef CL_ATTACH_NONE0
#define CL_ATTACH_NONE(name, params)
#define CL_ATTACH_NONE0(name)
static_assert(0
#include "cl/CLAttach.def"
                  == 37,
              "37 attach functions record");
#undef CL_ATTACH
#undef CL_ATTACH_NONE
#undef CL_ATTACH_NONE0

// The public header's declarations, as its clients see them.
#define VQ_DECLARED(name, ...)                                                   \
  static_assert(std::is_same_v<decltype(Tarv_Attachcl##name), int(__VA_ARGS__)>, \
                "tarv.h declares Tarv_Attachcl" #name " otherwise than the attach list");
#define VQ_NODE_AND(...) Tarv_TreeNode *node, __VA_ARGS__
#define CL_ATTACH(name, params, args, refused, programRefused) VQ_DECLARED(name, VQ_NODE_AND params)
#define CL_ATTACH_NONE(name, params) VQ_DECLARED(name, VQ_NODE_AND params)
#define CL_ATTACH_NONE0(name) VQ_DECLARED(name, Tarv_TreeNode* node)
#include "cl/CLAttach.def"
#undef CL_ATTACH
#undef CL_ATTACH_NONE
#undef CL_ATTACH_NONE0

}  // namespace
