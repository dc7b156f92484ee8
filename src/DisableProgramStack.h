// Clears the calling thread's recording flag for a scope and sets it on
// every way out (it does not restore an earlier value). It touches only the
// flag: the thread's context is neither created nor looked up.
#pragma once
#include "ProgramStack.h"

namespace VQ {

class CDisableProgramStack {
 public:
  CDisableProgramStack() { CProgramStack::DisableThread(); }
  ~CDisableProgramStack() { CProgramStack::EnableThread(); }
  CDisableProgramStack(const CDisableProgramStack&) = delete;
  CDisableProgramStack& operator=(const CDisableProgramStack&) = delete;
};

}  // namespace VQ
