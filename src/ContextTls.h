// Each thread's context: its recording stack and recording flag.
#pragma once
#include "Export.h"
#include "ProgramStack.h"

namespace VQ {

class CContextTls {
 public:
  CContextTls() = default;
  virtual ~CContextTls() = default;

  // The calling thread's context, created on first use; never null.
  static CContextTls* GetInstance() {
    CContextTls* context = t_pkContext;
    return context ? context : CreateInstance();
  }

  CProgramStack m_kProgramStack;

 private:
  static CContextTls* CreateInstance();
  // A cache of the thread-specific value, so the fast path is one read of
  // the thread's own storage; the thread-specific key stays the owner.
  static thread_local CContextTls* t_pkContext __attribute__((tls_model("initial-exec")));
  friend void DestroyContext(void*);
};

}  // namespace VQ

VQ_API int VQProgramStack_Push(VQ::CProgram* program);
VQ_API void VQProgramStack_Pop();
VQ_API VQ::CProgram* VQProgramStack_GetTop();
