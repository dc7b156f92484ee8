// The attach functions: each records one OpenCL call, with its arguments and
// its result, into a program node. The exported OpenCL entry points hand
// them the calling thread's recording top; a client may also call them to
// build a program by hand. 37 record the call as a command appended to the
// node; the others record nothing and answer E_TARV_STATUS_NOT_IMPLEMENTED.
//
// Parameters after the node: the call's arguments in order, without
// errcode_ret, callbacks and their user data, and the out-counts
// num_devices_ret, num_kernels_ret, binary_status and old_properties; the
// event the call returned (0 when none) in place of its event pointer, the
// values stored through image_row_pitch and image_slice_pitch in place of
// those pointers; last the created object or the returned pointer.
//
// A null node is refused with E_TARV_STATUS_INVALID_PARAMETER, an object
// that is not a program with E_TARV_STATUS_NOT_PROGRAM.
#pragma once
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include "Export.h"

namespace VQ {
class CProgram;
}

#define VQ_TARV_ATTACH_PARAMS(...) (VQ::CProgram * node, __VA_ARGS__)
#define CL_ATTACH(name, params, args, refused, programRefused) \
  VQ_API int Tarv_Attachcl##name VQ_TARV_ATTACH_PARAMS params;
#define CL_ATTACH_NONE(name, params) VQ_API int Tarv_Attachcl##name VQ_TARV_ATTACH_PARAMS params;
#define CL_ATTACH_NONE0(name) VQ_API int Tarv_Attachcl##name(VQ::CProgram* node);
#include "cl/CLAttach.def"
#undef CL_ATTACH
#undef CL_ATTACH_NONE
#undef CL_ATTACH_NONE0
