// The recorded clSVMAlloc: on replay the recorded pointer's range is entered
// in the address map with the live allocation.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLSVMAlloc final : public CCLCommand {
  VQ_CL_COMMAND(CCLSVMAlloc)
 public:
  CCLSVMAlloc() = default;
  CCLSVMAlloc(const CCLSVMAlloc& other) : CCLCommand(other) {}

  int Record(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment, void* ptr);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_context  ", m_context, Json::Ptr);
    a("m_flags    ", m_flags, Json::Hex32);
    a("m_size     ", m_size, Json::Int);
    a("m_alignment", m_alignment, Json::Uint);
    a("m_ptr      ", m_ptr, Json::Ptr);
  }

  void* GetPtr() const { return m_ptr; }
  size_t GetSize() const { return m_size; }

 private:
  cl_context m_context = nullptr;
  cl_svm_mem_flags m_flags = 0;
  size_t m_size = 0;
  cl_uint m_alignment = 0;
  void* m_ptr = nullptr;
};

}  // namespace VQ
