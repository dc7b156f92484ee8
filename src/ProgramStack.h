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
  CProgram* GetTop() const { return m_bEnable && !m_kStack.empty() ? m_kStack.back().Get() : nullptr; }
  bool IsEmpty() const { return m_kStack.empty(); }
  void Disable() { m_bEnable = false; }
  void Enable() { m_bEnable = true; }
  bool IsEnabled() const { return m_bEnable; }

 private:
  std::deque<CPointer<CProgram>> m_kStack;
  bool m_bEnable = true;
};

}  // namespace VQ
