/*
 * Exports creation, casting and release of counted objects. The four release calls share one
 * helper, which refuses null with an error status and otherwise drops a single reference, so an
 * object lives on while others hold it.
 */
#include "Bool.h"
#include "Debug.h"
#include "ExportGuard.h"
#include "Program.h"
#include "Status.h"
#include "VQFunctions.h"

namespace {

int ReleaseObject(VQ::CObject* object) {
  VQ_REFUSE_UNLESS(object);
  object->DecrementReferences();
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace

int VQObject_Release(VQ::CObject* object) {
  return VQ::ExportGuarded(__func__, [&]() -> int { return ReleaseObject(object); });
}

VQ::CProgram* VQObject_CastToProgram(VQ::CObject* object) {
  // Adds no reference of its own, so the caller has no more to release than before.
  return VQ::ExportGuarded<VQ::CProgram*>(__func__, nullptr,
                                          [&]() -> VQ::CProgram* { return VQ::ObjectCast<VQ::CProgram>(object); });
}

VQ::CBool* VQBool_Create(int32_t value) {
  return VQ::ExportGuarded<VQ::CBool*>(__func__, nullptr, [&]() -> VQ::CBool* {
    VQ::CBool* flag = new VQ::CBool();
    flag->Set(value != 0);
    // A new object starts without references; this one belongs to the caller.
    flag->IncrementReferences();
    return flag;
  });
}

int VQBool_Release(VQ::CBool* flag) {
  return VQ::ExportGuarded(__func__, [&]() -> int { return ReleaseObject(flag); });
}

int VQCommand_Release(VQ::CCommand* command) {
  return VQ::ExportGuarded(__func__, [&]() -> int { return ReleaseObject(command); });
}

int VQProgram_Release(VQ::CProgram* program) {
  return VQ::ExportGuarded(__func__, [&]() -> int { return ReleaseObject(program); });
}
