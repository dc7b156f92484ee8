// Clears the calling thread's recording flag for a scope and sets it on
// every way out (it does not restore an earlier value).
#pragma once
#include "ContextTls.h"

namespace VQ {

class CDisableProgramStack {
 public:
  CDisableProgramStack() { CContextTls::GetInstance()->m_kProgramStack.Disable(); }
  ~CDisableProgramStack() { CContextTls::GetInstance()->m_kProgramStack.Enable(); }
  CDisableProgramStack(const CDisableProgramStack&) = delete;
  CDisableProgramStack& operator=(const CDisableProgramStack&) = delete;
};

}  // namespace VQ
