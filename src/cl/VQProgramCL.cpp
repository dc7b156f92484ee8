/*
 * Exported functions that work on a recorded program: one attach function per OpenCL command
 * listed in CLAttach.def, two getters for the recorded context and queue, and a pass that swaps
 * program-from-source commands for program-from-binary ones. Their bodies run inside
 * ExportGuarded. The getters and the pass find commands by the class's RTTI, so they depend on
 * what was attached before.
 */
#include "cl/VQProgramCL.h"

#include <vector>

#include "Debug.h"
#include "ExportGuard.h"
#include "Program.h"
#include "Status.h"
#include "cl/CLAttach.h"
#include "cl/CLCommands.h"

namespace {

using VQ::CProgram;

// Null when program is null or holds no such command, which lets the getters pass their argument
// on unchecked.
template <class T>
T* FindFirst(CProgram* program) {
  return program ? VQ::ObjectCast<T>(program->GetObjectByNameRTTI(nullptr, &T::ms_kRTTI, false)) : nullptr;
}

// Puts binary in the slot of source; logs why when it cannot.
void PlaceBinary(VQ::CCLCreateProgramWithSource* source, VQ::CCLCreateProgramWithBinary* binary, int i) {
  // The slot is looked up in the program the source is attached to, which need not be the one the
  // search began from.
  CProgram* owner = source->GetAttachedProgram();
  if (!owner) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Program of CLCreateProgramWithSource (No. %d) is not found", i);
    return;
  }
  int index = owner->GetCommandIndex(source);
  if (index < 0) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Index of CLCreateProgramWithSource (No. %d) in program is not found", i);
    return;
  }
  // Reusing the source's own index keeps the order of the commands, so those that follow still run
  // after the program is created.
  owner->SetCommand(index, binary);
}

}  // namespace

// Strips the parentheses from an argument list that travels through the macros as one parameter:
// (a, b) becomes a, b.
#define VQ_PROGRAM_ATTACH_UNPAREN(...) __VA_ARGS__
// node is tested before programRefused, so a null node gives INVALID_PARAMETER whatever the other
// arguments are.
#define CL_ATTACH_PROGRAM(name, params, args, programRefused)                     \
  int VQProgram_AttachCL##name VQ_PROGRAM_ATTACH_PARAMS params {                  \
    VQ::AttachEnter("VQProgram_AttachCL" #name);                                  \
    return VQ::ExportGuarded("VQProgram_AttachCL" #name, [&]() -> int {           \
      if (!node) return E_TARV_STATUS_INVALID_PARAMETER;                          \
      if (programRefused) return VQ::AttachRefuse();                              \
      return VQ::RecordInto<VQ::CCL##name>(node, VQ_PROGRAM_ATTACH_UNPAREN args); \
    });                                                                           \
  }
// The refused condition of an entry is dropped here; only programRefused decides.
#define CL_ATTACH(name, params, args, refused, programRefused) CL_ATTACH_PROGRAM(name, params, args, programRefused)
#include "cl/CLAttach.def"

cl_context VQProgram_GetCLContext(CProgram* program) {
  return VQ::ExportGuarded<cl_context>(__func__, nullptr, [&]() -> cl_context {
    VQ::CCLCreateContext* command = FindFirst<VQ::CCLCreateContext>(program);
    return command ? VQ::RecordedContext(*command) : nullptr;
  });
}

cl_command_queue VQProgram_GetCLCommandQueue(CProgram* program) {
  return VQ::ExportGuarded<cl_command_queue>(__func__, nullptr, [&]() -> cl_command_queue {
    VQ::CCLCreateCommandQueue* command = FindFirst<VQ::CCLCreateCommandQueue>(program);
    return command ? VQ::RecordedQueue(*command) : nullptr;
  });
}

int VQProgram_ReplaceWithCLCreateProgramWithBinary(CProgram* program) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_LOG(VQ_LOG_VERBOSE, "Api", "VQProgram_ReplaceWithCLCreateProgramWithBinary");
    if (!program) return VQ::AttachRefuse();
    std::vector<VQ::CObject*> found;
    program->GetAllObjectsByNameRTTI(found, nullptr, &VQ::CCLCreateProgramWithSource::ms_kRTTI, false);
    // Held for the whole operation: a replaced source may lose its last slot.
    std::vector<VQ::CPointer<VQ::CCLCreateProgramWithSource>> sources;
    for (VQ::CObject* object : found) sources.emplace_back(VQ::ObjectCast<VQ::CCLCreateProgramWithSource>(object));
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CLCreateProgramWithSource node count(%d)", static_cast<int>(sources.size()));
    if (sources.empty()) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CLCreateProgramWithSource is not found");
      return E_TARV_STATUS_NOT_FOUND;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      VQ::CPointer<VQ::CCLCreateProgramWithBinary> binary(new VQ::CCLCreateProgramWithBinary());
      // The binary is filled while the source still sits in its slot; on failure that slot stays
      // as it was and the loop moves on.
      int status = VQ::UpdateBinary(*sources[i], binary);
      if (status != E_TARV_STATUS_SUCCESS) {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "Update CLCreateProgramWithBinary (No. %d) is fail(%d)", static_cast<int>(i),
               status);
        continue;
      }
      PlaceBinary(sources[i], binary, static_cast<int>(i));
    }
    // Success means that sources were found, not that each was replaced: failures for single
    // sources appear only in the log.
    return E_TARV_STATUS_SUCCESS;
  });
}
