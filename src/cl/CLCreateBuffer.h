// The recorded clCreateBuffer. On replay a buffer whose host memory is not
// bound gets working memory from the caller's callbacks, when both the
// allocation and the free callback are set.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateBuffer final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateBuffer)
 public:
  CCLCreateBuffer() = default;
  CCLCreateBuffer(const CCLCreateBuffer& other) : CCLCommand(other) {}

  int Record(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr, cl_mem buffer);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_context", m_context, Json::Ptr);
    a("m_flags  ", m_flags, Json::Hex64);
    a("m_size   ", m_size, Json::Int);
    a("m_ptr    ", m_ptr, Json::Ptr);
    a("m_clMem  ", m_clMem, Json::Ptr);
  }

  cl_context GetContext() const { return m_context; }
  size_t GetSize() const { return m_size; }
  void* GetPtr() const { return m_ptr; }
  cl_mem GetMem() const { return m_clMem; }

 private:
  int CreateDirect(CContextLocal& context, cl_context live, void* host);
  int CreateWorkingMemory(CContextLocal& context, cl_context live);
  int Import(CContextLocal& context, cl_context live, int fd);

  cl_context m_context = nullptr;
  cl_mem_flags m_flags = 0;
  size_t m_size = 0;
  void* m_ptr = nullptr;
  cl_mem m_clMem = nullptr;
};

}  // namespace VQ
