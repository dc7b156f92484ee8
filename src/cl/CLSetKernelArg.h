// A recorded clSetKernelArg. A value that names a memory object created
// under recording is kept as that handle, which the replay translates;
// any other value is kept as its bytes.
#pragma once
#include "cl/Layer.h"

#include "StreamIO.h"
#include "cl/CLCommand.h"

namespace VQ {

class CCLSetKernelArg : public CCLCommand {
  VQ_CL_COMMAND(CCLSetKernelArg)
 public:
  CCLSetKernelArg() = default;
  CCLSetKernelArg(const CCLSetKernelArg& other) : CCLCommand(other) {}

  int Record(cl_kernel kernel, cl_uint arg_index, size_t arg_size, const void* arg_value);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_kernel GetCLKernel() const { return m_kernel; }
  cl_uint GetIndex() const { return m_index; }
  uint64_t GetSize() const { return m_size; }
  cl_mem GetCLMem() const { return m_clMem; }
  const CByteBlock& GetBuffer() const { return m_kBuffer; }

  template <class A>
  void Fields(A& a) {
    a("m_kernel ", m_kernel, Json::Ptr);
    a("m_index  ", m_index, Json::Int);
    a("m_size   ", m_size, Json::Int);
    a("m_kBuffer", m_kBuffer, Json::Ptr);
    a("m_clMem  ", m_clMem, Json::Ptr);
  }

 private:
  // The value to hand the driver, or a status through status: 20 for a
  // recorded memory object without a live one, 24 when the value cannot be
  // handed over safely.
  const void* ValuePointer(CContextLocal* context, cl_kernel live, int& status);
  // Whether the live kernel reports the argument as global or constant
  // memory; false when the driver does not answer.
  bool IsMemoryArgument(cl_kernel live) const;

  cl_kernel m_kernel = nullptr;
  cl_uint m_index = 0;
  uint64_t m_size = 0;
  CByteBlock m_kBuffer;
  cl_mem m_clMem = nullptr;
  // During a run: the live memory object the value stands for.
  cl_mem m_liveMem = nullptr;
};

}  // namespace VQ
