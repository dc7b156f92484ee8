// A recorded clCreateKernelsInProgram: the kernels the driver returned, which
// the replay pairs with the live ones by position.
#pragma once
#include "cl/Layer.h"

#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateKernelsInProgram final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateKernelsInProgram)
 public:
  CCLCreateKernelsInProgram() = default;
  CCLCreateKernelsInProgram(const CCLCreateKernelsInProgram& other) : CCLCommand(other) {}

  // Keeps the entries the driver filled: at most num_kernels (the array's
  // capacity) and the program's kernel count; asks the driver for that
  // count. A failed call (status, the call's result) filled nothing: it is
  // refused (E_TARV_STATUS_INVALID_PARAMETER) and nothing is recorded.
  int Record(cl_program program, cl_uint num_kernels, cl_kernel* kernels, cl_int status = CL_SUCCESS);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_program GetCLProgram() const { return m_program; }
  const std::vector<cl_kernel>& GetKernels() const { return m_kernels; }

  template <class A>
  void Fields(A& a) {
    a("m_program", m_program, Json::Ptr);
    a("m_kernels", m_kernels, Json::Ptr);
  }

 private:
  cl_program m_program = nullptr;
  std::vector<cl_kernel> m_kernels;
};

}  // namespace VQ
