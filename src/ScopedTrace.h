// Marks the replay of a command as a trace section while profiling is on.
#pragma once
#include "Config.h"
#include "SysTrace.h"

namespace VQ {

class CScopedTrace {
 public:
  explicit CScopedTrace(const char* name)
      : CScopedTrace(name, CConfig::GetInstance().m_bProfileCL.load(std::memory_order_relaxed)) {}
  // With the profiling switch as the caller read it, so a run that reads
  // the switch once decides everything from the same value.
  CScopedTrace(const char* name, bool profiling) {
    if (profiling) {
      VQSysTrace_Begin("%s", name);
      m_bBegan = SysTraceCanBegin();
    }
  }
  ~CScopedTrace() {
    // Only a section this guard began is ended, so begins and ends stay paired
    // when profiling is switched during the scope.
    if (m_bBegan) VQSysTrace_End();
  }
  CScopedTrace(const CScopedTrace&) = delete;
  CScopedTrace& operator=(const CScopedTrace&) = delete;

 private:
  bool m_bBegan = false;
};

}  // namespace VQ
