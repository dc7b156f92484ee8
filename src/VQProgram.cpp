/*
 * Builds, edits, binds and runs programs for outside callers. Calls that return a status check
 * their arguments before touching the command tree. Attach calls append a command to the program,
 * while tensors of one kind gather in a single list that is made on first use. The set calls
 * search the tree for that list and change an existing record, so a tensor has to be attached
 * before it can be bound.
 */
#include "Bool.h"
#include "Debug.h"
#include "DummyCommand.h"
#include "ExportGuard.h"
#include "InputTensors.h"
#include "JsonLog.h"
#include "MemoryCopy.h"
#include "OutputTensors.h"
#include "Program.h"
#include "ProgramExpansion.h"
#include "StaticData.h"
#include "Status.h"
#include "UpdateBool.h"
#include "VQFunctions.h"

namespace {

using VQ::CProgram;

constexpr const char* kBuildVersion = "Tarv-1.0.0.96ea6d0_2020082018";

// The first object of exactly class T in the tree, depth first.
template <class T>
T* FindFirst(CProgram* program) {
  // A null program gives null, so callers such as VQProgram_GetDummyCommand need no check of their
  // own. No reference is added here.
  return program ? VQ::ObjectCast<T>(program->GetObjectByNameRTTI(nullptr, &T::ms_kRTTI, false)) : nullptr;
}

// Hands a binding to the record of a tensor id; 28 when the tree has no
// tensor list of that kind or the list no record of that id.
template <class Tensors, class Bind>
int BindTensor(CProgram* program, int id, const char* notFound, Bind bind) {
  Tensors* tensors = FindFirst<Tensors>(program);
  VQ::CDynamicData* record = tensors ? tensors->FindRecord(id) : nullptr;
  if (!record) {
    // Passed through %s so that the text is not read as a format.
    VQ_LOG(VQ_LOG_ERROR, nullptr, "%s", notFound);
    return E_TARV_STATUS_TENSORS_NOT_FOUND;
  }
  bind(record);
  return E_TARV_STATUS_SUCCESS;
}

// Adds a tensor to the tree's list of that kind, made at the end of program
// when the tree has none (and appended once it holds the tensor).
template <class Tensors>
int AddTensor(CProgram* program, int id, const void* ptr, size_t size, const int* fdPtr) {
  VQ_REFUSE_UNLESS(program && ptr && size != 0 && !VQ::RangeWraps(ptr, size));
  // The counted pointer keeps a list found in the tree alive during AddRecord, and frees a newly
  // made one if attaching fails.
  VQ::CPointer<Tensors> tensors(FindFirst<Tensors>(program));
  if (tensors) return tensors->AddRecord(id, ptr, size, fdPtr);
  tensors = new Tensors();
  int recorded = tensors->AddRecord(id, ptr, size, fdPtr);
  // If this is refused, the new list and its record go away at return, so the refusal outranks the
  // status in recorded.
  int status = program->AttachCommand(tensors);
  return status != E_TARV_STATUS_SUCCESS ? status : recorded;
}

// Attaches a command made here; the program then holds its only reference.
int AttachNew(CProgram* program, VQ::CCommand* command) {
  // The count is 1 with held, 2 once attached and 1 again at return. If AttachCommand refuses, it
  // falls from 1 to 0 and the command is deleted, so callers need no cleanup.
  VQ::CPointer<VQ::CCommand> held(command);
  return program->AttachCommand(command);
}

}  // namespace

VQ::CProgram* VQProgram_Create(VQProgramType type) {
  return VQ::ExportGuarded<VQ::CProgram*>(__func__, nullptr, [&]() -> VQ::CProgram* {
    CProgram* program = new CProgram(type);
    // Gives the caller the reference that VQProgram_Release drops. Without it, attaching this
    // program to a parent and detaching it again would destroy it.
    program->IncrementReferences();
    return program;
  });
}

int VQProgram_Run(CProgram* program, VQProgramType type) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program);
    VQ_LOG(VQ_LOG_WARNING, nullptr, "LIBRARY_BUILD_VERSION (%s)", kBuildVersion);
    // Checked before Run, so a program over the limit has executed none of its commands when the
    // error comes back.
    if (!VQ::RunVisitsWithinLimit(program, "VQProgram_Run")) return E_TARV_STATUS_INVALID_PARAMETER;
    return program->Run(type, nullptr);
  });
}

int VQProgram_GetCommandCount(CProgram* program, uint32_t* count) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && count);
    *count = static_cast<uint32_t>(program->GetCommandCount());
    return E_TARV_STATUS_SUCCESS;
  });
}

int VQProgram_DumpJsonFile(CProgram* program, const char* path) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && path);
    // The limit holds for dumping too, but here a refusal is reported as a JSON failure, before
    // any file is written.
    if (!VQ::RunVisitsWithinLimit(program, "VQProgram_DumpJsonFile")) return E_TARV_STATUS_JSON_FAILED;
    VQ::CJsonLog log;
    program->DumpLog(log);
    return log.Save(path) ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_JSON_FAILED;
  });
}

int VQProgram_SetInputHostPtr(CProgram* program, int id, void* ptr) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && ptr);
    return BindTensor<VQ::CInputTensors>(program, id, "InputTensors not found",
                                         [ptr](VQ::CDynamicData* record) { record->SetHostPtr(ptr); });
  });
}

int VQProgram_SetInputFd(CProgram* program, int id, int fd, bool bProtected) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    // Descriptor 0 is valid, so only negative numbers are refused.
    VQ_REFUSE_UNLESS(program && fd >= 0);
    return BindTensor<VQ::CInputTensors>(program, id, "InputTensors not found",
                                         [=](VQ::CDynamicData* record) { record->SetFd(fd, bProtected); });
  });
}

int VQProgram_SetOutputHostPtr(CProgram* program, int id, void* ptr) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && ptr);
    return BindTensor<VQ::COutputTensors>(program, id, "OutputTensors not found",
                                          [ptr](VQ::CDynamicData* record) { record->SetHostPtr(ptr); });
  });
}

int VQProgram_SetOutputFd(CProgram* program, int id, int fd, bool bProtected) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && fd >= 0);
    return BindTensor<VQ::COutputTensors>(program, id, "OutputTensors not found",
                                          [=](VQ::CDynamicData* record) { record->SetFd(fd, bProtected); });
  });
}

VQ::CObject* VQProgram_GetDummyCommand(CProgram* program) {
  return VQ::ExportGuarded<VQ::CObject*>(__func__, nullptr,
                                         [&]() -> VQ::CObject* { return FindFirst<VQ::CDummyCommand>(program); });
}

bool VQProgram_CheckInputTensors(CProgram* program) {
  // Tells whether an input list exists, not whether its tensors have been bound.
  return VQ::ExportGuarded<bool>(__func__, false,
                                 [&]() -> bool { return FindFirst<VQ::CInputTensors>(program) != nullptr; });
}

int VQProgram_SetBooleanCondition(CProgram* program, VQ::CBool* flag, bool value) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && flag);
    program->SetBooleanCondition(flag, value);
    return E_TARV_STATUS_SUCCESS;
  });
}

int VQProgram_AttachProgram(CProgram* program, CProgram* child) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && child);
    // A program is itself a command. AttachCommand refuses a child that would make the program
    // contain itself, and that status goes to the caller, who still has to release the reference
    // it holds on child.
    return program->AttachCommand(child);
  });
}

int VQProgram_DetachProgram(CProgram* program, CProgram* child) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && child);
    // Ends the program's hold on child; a caller without a reference of its own must not use child
    // afterwards.
    return program->DetachCommand(child);
  });
}

int VQProgram_DetachCommand(CProgram* program, VQ::CCommand* command) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && command);
    return program->DetachCommand(command);
  });
}

int VQProgram_AttachMemoryCopy(CProgram* program, void* dst, const void* src, size_t copyLength,
                               const size_t* dstStride, const size_t* srcStride, const size_t* dimension) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && dst && src && dstStride && srcStride && dimension);
    VQ::CMemoryCopy* copy = new VQ::CMemoryCopy();
    // Recorded first, so the command already has its addresses and strides when it enters the
    // program.
    copy->Record(dst, src, copyLength, dstStride, srcStride, dimension);
    return AttachNew(program, copy);
  });
}

int VQProgram_AttachUpdateBool(CProgram* program, VQ::CBool* flag, int32_t value) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && flag);
    // Any nonzero value, such as 2 or -1, makes the command set true.
    return AttachNew(program, new VQ::CUpdateBool(flag, value != 0));
  });
}

int VQProgram_AttachDummyCommand(CProgram* program) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program);
    return AttachNew(program, new VQ::CDummyCommand());
  });
}

int VQProgram_AttachStaticData(CProgram* program, const void* ptr, size_t size) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    // Evaluated left to right, so CopyRefused sees only a non-null ptr and a nonzero size.
    VQ_REFUSE_UNLESS(program && ptr && size != 0 && !VQ::CopyRefused(ptr, size));
    // Held from the start, so the command is freed if Record throws or the program refuses it.
    VQ::CPointer<VQ::CStaticData> data(new VQ::CStaticData());
    data->Record(ptr, size);
    return program->AttachCommand(data);
  });
}

int VQProgram_AttachInputTensor(CProgram* program, int id, const void* ptr, size_t size, const int* fdPtr) {
  return VQ::ExportGuarded(__func__,
                           [&]() -> int { return AddTensor<VQ::CInputTensors>(program, id, ptr, size, fdPtr); });
}

// Outputs have a list of their own, so an input and an output may share an id.
int VQProgram_AttachOutputTensor(CProgram* program, int id, const void* ptr, size_t size, const int* fdPtr) {
  return VQ::ExportGuarded(__func__,
                           [&]() -> int { return AddTensor<VQ::COutputTensors>(program, id, ptr, size, fdPtr); });
}
