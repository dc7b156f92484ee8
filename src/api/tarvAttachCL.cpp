// The 80 Tarv_Attachcl functions, generated from the attach list: the
// recorded calls check their arguments, record a command and append it to
// the node; the others answer "not implemented".
#include "api/tarvAttachCL.h"

#include "Debug.h"
#include "ExportGuard.h"
#include "Program.h"
#include "Status.h"
#include "cl/CLAttach.h"
#include "cl/CLCommands.h"
// Declared once more as clients see them, so the two cannot disagree.
#define TARV_INTERNAL_TYPES
#include "tarv/tarv.h"

namespace {

// The node test of every attach function: a null node is refused like any
// other argument, an object that is not a program is not recorded into.
inline int CheckNode(VQ::CProgram* node) {
  if (!node) return VQ::AttachRefuse();
  VQ::CObject* object = node;
  if (object->GetRTTI() != &VQ::CProgram::ms_kRTTI) return E_TARV_STATUS_NOT_PROGRAM;
  return E_TARV_STATUS_SUCCESS;
}

int NotRecorded() {
  VQ_LOG(VQ_LOG_WARNING, nullptr, "no implementation for recording");
  return E_TARV_STATUS_NOT_IMPLEMENTED;
}

}  // namespace

#define CL_ATTACH(name, params, args, refused, programRefused)                 \
  int Tarv_Attachcl##name VQ_TARV_ATTACH_PARAMS params {                       \
    VQ::AttachEnter("Tarv_Attachcl" #name);                                    \
    return VQ::ExportGuarded("Tarv_Attachcl" #name, [&]() -> int {             \
      if (int status = CheckNode(node)) return status;                         \
      if (refused) return VQ::AttachRefuse();                                  \
      return VQ::RecordInto<VQ::CCL##name>(node, VQ_TARV_ATTACH_UNPAREN args); \
    });                                                                        \
  }
#define VQ_TARV_ATTACH_UNPAREN(...) __VA_ARGS__
#define CL_ATTACH_NONE(name, params)                     \
  int Tarv_Attachcl##name VQ_TARV_ATTACH_PARAMS params { \
    VQ::AttachEnter("Tarv_Attachcl" #name);              \
    return NotRecorded();                                \
  }
#define CL_ATTACH_NONE0(name)                   \
  int Tarv_Attachcl##name(VQ::CProgram* node) { \
    VQ::AttachEnter("Tarv_Attachcl" #name);     \
    return NotRecorded();                       \
  }
#include "cl/CLAttach.def"
