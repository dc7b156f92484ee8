// The program-building functions over OpenCL commands: each records the
// arguments and result of one OpenCL call into a program as a command of
// its class; two lookups of recorded handles; and the replacement of
// recorded source programs by their compiled binaries.
#pragma once
#include "Export.h"
#include "cl/OpenCL.h"

namespace VQ {
class CProgram;
}

// The parameters after the program are those of the command's Record.
#define VQ_PROGRAM_ATTACH_PARAMS(...) (VQ::CProgram * node, __VA_ARGS__)
#define CL_ATTACH(name, params, args, refused, programRefused) \
  VQ_API int VQProgram_AttachCL##name VQ_PROGRAM_ATTACH_PARAMS params;
#define CL_ATTACH_PROGRAM(name, params, args, programRefused) \
  VQ_API int VQProgram_AttachCL##name VQ_PROGRAM_ATTACH_PARAMS params;
#include "cl/CLAttach.def"
#undef CL_ATTACH
#undef CL_ATTACH_PROGRAM

// The recorded handle of the first context (queue) creation of the tree,
// pre-order; null when there is none. A key of a replay, not a live object.
VQ_API cl_context VQProgram_GetCLContext(VQ::CProgram* program);
VQ_API cl_command_queue VQProgram_GetCLCommandQueue(VQ::CProgram* program);
// Puts a recorded binary program in place of every recorded source program
// of the tree whose program this process can still query.
VQ_API int VQProgram_ReplaceWithCLCreateProgramWithBinary(VQ::CProgram* program);
