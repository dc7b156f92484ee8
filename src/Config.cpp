/*
 * Implements the locked operations on the profile log and the C entry points that set the
 * process-wide flags. Starting profiling raises its flag and empties the log; ending it lowers the
 * flag and writes the log out. The flags are relaxed atomics and order nothing else, so the log
 * relies on its own mutex.
 */
#include "Config.h"

#include "Debug.h"
#include "ExportGuard.h"
#include "Status.h"

namespace VQ {

void CConfig::AppendProfileLine(std::string line) {
  std::lock_guard<std::mutex> guard(m_kProfileLock);
  m_kProfileLog.Append(std::move(line));
}

void CConfig::ClearProfileLog() {
  std::lock_guard<std::mutex> guard(m_kProfileLock);
  m_kProfileLog.Clear();
}

bool CConfig::SaveProfileLog(const char* path) {
  // One lock spans the write and the clear, so a line appended meanwhile waits and lands in the
  // emptied log instead of being cleared unsaved.
  std::lock_guard<std::mutex> guard(m_kProfileLock);
  if (!m_kProfileLog.Save(path)) return false;
  m_kProfileLog.Clear();
  return true;
}

CLog CConfig::CopyProfileLog() {
  std::lock_guard<std::mutex> guard(m_kProfileLock);
  return m_kProfileLog;
}

void CConfig::SetControlBit(uint32_t bit, bool on) {
  // Each branch is one atomic read-modify-write, so threads changing different bits do not undo
  // each other: with 6 stored, clearing 2 leaves 4.
  if (on)
    m_uiControl.fetch_or(bit, std::memory_order_relaxed);
  else
    m_uiControl.fetch_and(~bit, std::memory_order_relaxed);
}

}  // namespace VQ

int VQConfig_EnableRecord(bool enable) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ::CConfig::GetInstance().m_bRecordEnable.store(enable, std::memory_order_relaxed);
    return E_TARV_STATUS_SUCCESS;
  });
}

bool VQConfig_IsRecordEnable() {
  return VQ::ExportGuarded(__func__, false,
                           [] { return VQ::CConfig::GetInstance().m_bRecordEnable.load(std::memory_order_relaxed); });
}

int VQConfig_DebugBitTrue(bool enable) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ::CConfig::GetInstance().m_bDebugBitTrue.store(enable, std::memory_order_relaxed);
    return E_TARV_STATUS_SUCCESS;
  });
}

int VQConfig_StartProfileCL() {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ::CConfig& config = VQ::CConfig::GetInstance();
    config.m_bProfileCL.store(true, std::memory_order_relaxed);
    config.ClearProfileLog();
    return E_TARV_STATUS_SUCCESS;
  });
}

int VQConfig_EndProfileCL(const char* path) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    if (!path) {
      VQ_LOG_INVALID_PARAMETER();
      return E_TARV_STATUS_INVALID_PARAMETER;
    }
    VQ::CConfig& config = VQ::CConfig::GetInstance();
    // Profiling stays off even when the save below fails; a null path returns earlier and leaves
    // the flag as it was.
    config.m_bProfileCL.store(false, std::memory_order_relaxed);
    // A log that cannot be written is kept, so a later call can still save it.
    if (!config.SaveProfileLog(path)) return E_TARV_STATUS_STREAM_ERROR;
    return E_TARV_STATUS_SUCCESS;
  });
}
