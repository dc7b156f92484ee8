// A thread's stack of programs being recorded into, and its recording flag.
#pragma once
#include <deque>

#include "Object.h"

namespace VQ {

class CProgram;

class CProgramStack {
 public:
  CProgramStack();
  ~CProgramStack();
  CProgramStack(const CProgramStack&) = delete;
  CProgramStack& operator=(const CProgramStack&) = delete;

  void Push(CProgram* program);
  // Removes the top entry; an empty stack is left as it is.
  void Pop();
  CProgram* GetTop() const { return t_bEnable && !m_kStack.empty() ? m_kStack.back().Get() : nullptr; }
  bool IsEmpty() const { return m_kStack.empty(); }
  // The recording flag is the thread's own: a stack is only ever used by the
  // thread whose context holds it.
  void Disable() { t_bEnable = false; }
  void Enable() { t_bEnable = true; }
  bool IsEnabled() const { return t_bEnable; }
  static void DisableThread() { t_bEnable = false; }
  static void EnableThread() { t_bEnable = true; }

 private:
  std::deque<CPointer<CProgram>> m_kStack;
  // __thread with a constant initial value: one read or write of the
  // thread's own storage, no initialisation hook.
  static __thread bool t_bEnable __attribute__((tls_model("initial-exec")));
};

}  // namespace VQ
