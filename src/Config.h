// Process-wide configuration: record enable, OpenCL profiling with its
// profile log, the bit-true switch and the control bits.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Export.h"
#include "Log.h"

VQ_API int VQConfig_EnableRecord(bool enable);
VQ_API bool VQConfig_IsRecordEnable();
VQ_API int VQConfig_DebugBitTrue(bool enable);
VQ_API int VQConfig_StartProfileCL();
VQ_API int VQConfig_EndProfileCL(const char* path);

namespace VQ {

// Control bits, set one at a time.
enum : uint32_t {
  VQ_CONTROL_TRACE_MARKERS = 2,
  VQ_CONTROL_FLUSH_FINISH = 4,
};

class CConfig {
 public:
  static CConfig& GetInstance() {
    static CConfig gs_kInstance;
    return gs_kInstance;
  }

  // Flags shared by all threads: atomics, read and written relaxed.
  std::atomic<bool> m_bRecordEnable{true};
  std::atomic<bool> m_bProfileCL{false};
  std::atomic<bool> m_bDebugBitTrue{false};
  std::atomic<uint32_t> m_uiControl{0};

  // The profile log is appended by the worker thread and emptied or written
  // by client threads: every access holds the lock.
  void AppendProfileLine(std::string line);
  void ClearProfileLog();
  // Writes the log to path and empties it; false (log kept) when it cannot be written.
  bool SaveProfileLog(const char* path);
  CLog CopyProfileLog();

  void SetControlBit(uint32_t bit, bool on);

 private:
  CConfig() = default;
  std::mutex m_kProfileLock;
  CLog m_kProfileLog;
};

}  // namespace VQ
