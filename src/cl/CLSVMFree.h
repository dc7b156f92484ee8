// The recorded clSVMFree: on replay the live allocation behind the recorded
// pointer is freed and its range leaves the address map.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLSVMFree final : public CCLCommand {
  VQ_CL_COMMAND(CCLSVMFree)
 public:
  CCLSVMFree() = default;
  CCLSVMFree(const CCLSVMFree& other) : CCLCommand(other) {}

  int Record(cl_context context, void* ptr);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_context", m_context, Json::Ptr);
    a("m_ptr    ", m_ptr, Json::Ptr);
  }

  void* GetPtr() const { return m_ptr; }

 private:
  cl_context m_context = nullptr;
  void* m_ptr = nullptr;
};

}  // namespace VQ
