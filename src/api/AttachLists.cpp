// Build-time checks that the lists of what each OpenCL call is agree: every
// entry point the entry list hands over has an attach function of its kind
// in the attach list, and the public header declares each attach function
// with the attach list's parameters. Compiles to nothing.
#include <type_traits>

#include "tarv/tarv.h"

namespace {

enum AttachKind { RECORDS = 1, ANSWERS_NOT_IMPLEMENTED = 2 };

// The kind of each attach function, under the OpenCL call's name.
namespace attach_kind {
#define CL_ATTACH(name, params, args, refused, programRefused) constexpr AttachKind cl##name = RECORDS;
#define CL_ATTACH_NONE(name, params) constexpr AttachKind cl##name = ANSWERS_NOT_IMPLEMENTED;
#define CL_ATTACH_NONE0(name) constexpr AttachKind cl##name = ANSWERS_NOT_IMPLEMENTED;
#include "cl/CLAttach.def"
#undef CL_ATTACH
#undef CL_ATTACH_NONE
#undef CL_ATTACH_NONE0
}  // namespace attach_kind

#define VQ_AGREES_RECORDED(name) \
  static_assert(attach_kind::name == RECORDS, #name ": recorded in the entry list, not in the attach list");
#define VQ_AGREES_ANSWERS_3(name)                             \
  static_assert(attach_kind::name == ANSWERS_NOT_IMPLEMENTED, \
                #name ": answers 3 in the entry list, records in the attach list");
#define VQ_AGREES_NEVER(name)
#define CL_ENTRY(shape, ret, name, params, args, kind, attach) VQ_AGREES_##kind(name)
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY

#define VQ_COUNT_RECORDED 1
#define VQ_COUNT_ANSWERS_3 0
#define VQ_COUNT_NEVER 0
#define CL_ENTRY(shape, ret, name, params, args, kind, attach) +VQ_COUNT_##kind
static_assert(0
#include "cl/CLEntryPoints.def"
                  == 37,
              "37 calls are recorded");
#undef CL_ENTRY
#define CL_ATTACH(name, params, args, refused, programRefused) +1
#define CL_ATTACH_NONE(name, params) +1
#define CL_ATTACH_NONE0(name) +1
static_assert(0
#include "cl/CLAttach.def"
                  == 80,
              "80 attach functions");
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
