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
  // The calling thread's context if it has one, else null; never creates
  // one, and costs one read of the thread's own storage.
  static CContextTls* GetIfCreated() { return t_pkContext; }

  CProgramStack m_kProgramStack;

 private:
  static CContextTls* CreateInstance();
  // A cache of the thread-specific value, so the fast path is one read of
  // the thread's own storage; the thread-specific key stays the owner.
  // __thread, not thread_local: a pointer needs no dynamic initialisation,
  // and readers in other files then need no call to an initialisation hook.
  static __thread CContextTls* t_pkContext __attribute__((tls_model("initial-exec")));
  friend void DestroyContext(void*);
};

}  // namespace VQ

VQ_API int VQProgramStack_Push(VQ::CProgram* program);
VQ_API void VQProgramStack_Pop();
VQ_API VQ::CProgram* VQProgramStack_GetTop();
