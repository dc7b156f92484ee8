// The flat functions over objects, flags, commands, programs and streams,
// with undecorated names for any client.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Command.h"
#include "Export.h"

namespace VQ {
class CBool;
class CObject;
class CProgram;
class CStream;
}  // namespace VQ

// Drops one reference; null is refused with 17. The releases for flags, commands and programs do
// the same.
VQ_API int VQObject_Release(VQ::CObject* object);
VQ_API VQ::CProgram* VQObject_CastToProgram(VQ::CObject* object);
// Any nonzero value gives true. The caller owns one reference and gives it back with
// VQBool_Release.
VQ_API VQ::CBool* VQBool_Create(int32_t value);
VQ_API int VQBool_Release(VQ::CBool* flag);
VQ_API int VQCommand_Release(VQ::CCommand* command);

VQ_API VQ::CProgram* VQProgram_Create(VQProgramType type);
VQ_API int VQProgram_Release(VQ::CProgram* program);
VQ_API int VQProgram_Run(VQ::CProgram* program, VQProgramType type);
VQ_API int VQProgram_GetCommandCount(VQ::CProgram* program, uint32_t* count);
VQ_API int VQProgram_DumpJsonFile(VQ::CProgram* program, const char* path);
// ptr must not be null. Returns 28 when the tree has no input list or the list no record of id, so
// the tensor must be attached first.
VQ_API int VQProgram_SetInputHostPtr(VQ::CProgram* program, int id, void* ptr);
VQ_API int VQProgram_SetInputFd(VQ::CProgram* program, int id, int fd, bool bProtected);
VQ_API int VQProgram_SetOutputHostPtr(VQ::CProgram* program, int id, void* ptr);
VQ_API int VQProgram_SetOutputFd(VQ::CProgram* program, int id, int fd, bool bProtected);
// Adds no reference for the caller, unlike VQStream_GetObjectOwnership. Null when the tree has no
// such command.
VQ_API VQ::CObject* VQProgram_GetDummyCommand(VQ::CProgram* program);
VQ_API bool VQProgram_CheckInputTensors(VQ::CProgram* program);
VQ_API int VQProgram_SetBooleanCondition(VQ::CProgram* program, VQ::CBool* flag, bool value);
VQ_API int VQProgram_AttachProgram(VQ::CProgram* program, VQ::CProgram* child);
VQ_API int VQProgram_DetachProgram(VQ::CProgram* program, VQ::CProgram* child);
VQ_API int VQProgram_DetachCommand(VQ::CProgram* program, VQ::CCommand* command);
VQ_API int VQProgram_AttachMemoryCopy(VQ::CProgram* program, void* dst, const void* src, size_t copyLength,
                                      const size_t* dstStride, const size_t* srcStride, const size_t* dimension);
VQ_API int VQProgram_AttachUpdateBool(VQ::CProgram* program, VQ::CBool* flag, int32_t value);
VQ_API int VQProgram_AttachDummyCommand(VQ::CProgram* program);
VQ_API int VQProgram_AttachStaticData(VQ::CProgram* program, const void* ptr, size_t size);
// Needs a non-null ptr and a nonzero size. An id already in the list gets a new record in place of
// the old.
VQ_API int VQProgram_AttachInputTensor(VQ::CProgram* program, int id, const void* ptr, size_t size, const int* fdPtr);
VQ_API int VQProgram_AttachOutputTensor(VQ::CProgram* program, int id, const void* ptr, size_t size, const int* fdPtr);

VQ_API VQ::CStream* VQStream_Create();
// Deletes the stream at once, as streams carry no reference count.
VQ_API int VQStream_Release(VQ::CStream* stream);
VQ_API int VQStream_Insert(VQ::CStream* stream, VQ::CObject* object);
VQ_API int VQStream_LoadByFile(VQ::CStream* stream, const char* path);
VQ_API int VQStream_SaveToFile(VQ::CStream* stream, const char* path);
VQ_API int VQStream_LoadByBuffer(VQ::CStream* stream, const char* buffer, int size);
// Stores a new block (freed with array delete) holding the record stream.
VQ_API int VQStream_SaveToBuffer(VQ::CStream* stream, char** buffer, int* size);
VQ_API int VQStream_GetObjectCount(VQ::CStream* stream);
VQ_API VQ::CObject* VQStream_GetObjectOwnership(VQ::CStream* stream, int index);

// Moves commands in order until stop, which stays in source with those after it; a null stop lets
// the loop try them all. A command that destination refuses goes back to its slot, and the call
// still returns success.
VQ_API int VQUtils_MoveCommandsFrom(VQ::CProgram* destination, VQ::CProgram* source, VQ::CCommand* stop);
// Differences up to 1% pass for golden values of magnitude 0.01 or more, and up to 0.0001 below
// that: golden 2.0 allows about 0.02. One failing element is enough for a mismatch, and the
// eleventh ends the comparison. bytes is divided by the float size, so 3 bytes compare nothing and
// report a mismatch.
VQ_API int VQUtils_CompareAsFloat(const float* result, const float* golden, size_t bytes);
// Writes the sources of every recorded source program of the tree to
// directory + prefix + "<recorded program>.cl" (implemented by the OpenCL layer).
VQ_API int VQUtils_DumpCLProgramSources(VQ::CProgram* program, const char* prefix, const char* directory);

// The argument check of the flat functions: "invalid parameter" and 17.
#define VQ_REFUSE_UNLESS(valid)               \
  do {                                        \
    if (!(valid)) {                           \
      VQ_LOG_INVALID_PARAMETER();             \
      return E_TARV_STATUS_INVALID_PARAMETER; \
    }                                         \
  } while (0)
