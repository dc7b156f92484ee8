#include "cl/CLCreateKernelsInProgram.h"

#include "cl/OpenCL.h"

#include <algorithm>

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateKernelsInProgram)

namespace {

// How many entries of a successful call's array the driver filled: its
// capacity, bounded by the program's kernel count; where that count cannot
// be read, the filled entries end at the first null one.
size_t FilledKernels(cl_program program, cl_uint capacity, const cl_kernel* kernels) {
  size_t inProgram = 0;
  if (VQ::clGetProgramInfo(program, CL_PROGRAM_NUM_KERNELS, sizeof(inProgram), &inProgram, nullptr) == CL_SUCCESS)
    return std::min<size_t>(capacity, inProgram);
  size_t filled = 0;
  while (filled < capacity && kernels[filled]) ++filled;
  return filled;
}

}  // namespace

int CCLCreateKernelsInProgram::Record(cl_program program, cl_uint num_kernels, cl_kernel* kernels, cl_int status) {
  VQ_CL_RECORD_BEGIN();
  m_kernels.clear();
  if (status != CL_SUCCESS) {
    m_program = nullptr;
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  m_program = program;
  if (kernels) CopyList(kernels, FilledKernels(program, num_kernels, kernels), m_kernels);
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateKernelsInProgram::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_program program = Required(*context, m_program, "CCLCreateKernelsInProgram: program is null");
  if (!program) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<cl_kernel> live(m_kernels.size(), nullptr);
  const cl_uint count = static_cast<cl_uint>(live.size());
  cl_int status = VQ::clCreateKernelsInProgram(program, count, count ? live.data() : nullptr, nullptr);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateKernelsInProgram: clCreateKernel is fail(%d)", status);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // Paired by position; a position the driver left empty keeps whatever the
  // handle map held for that recorded kernel.
  for (size_t i = 0; i < live.size(); ++i)
    if (live[i]) Enter(*context, m_kernels[i], live[i], 0);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
