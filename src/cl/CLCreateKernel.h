// A recorded clCreateKernel. Its replay also names the live kernel in the
// process-wide kernel names that the profile log reads.
#pragma once
#include "cl/Layer.h"

#include <string>

#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateKernel final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateKernel)
 public:
  CCLCreateKernel() = default;
  CCLCreateKernel(const CCLCreateKernel& other) : CCLCommand(other) {}

  int Record(cl_program program, const char* kernel_name, cl_kernel kernel);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_program GetCLProgram() const { return m_program; }
  cl_kernel GetCLKernel() const { return m_kernel; }
  const std::string& GetKernelName() const { return m_szKernelName; }

  template <class A>
  void Fields(A& a) {
    a("m_program     ", m_program, Json::Ptr);
    a("m_szKernelName", m_szKernelName, Json::Text);
    a("m_kernel      ", m_kernel, Json::Ptr);
  }

 private:
  cl_program m_program = nullptr;
  std::string m_szKernelName;
  cl_kernel m_kernel = nullptr;
};

}  // namespace VQ
