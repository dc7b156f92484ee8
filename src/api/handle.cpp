/*
 * Hands out handles from a fixed table of slots, with one mutex held around each lookup or change.
 * A handle is the address of its slot, and a slot is in use while its m_pSelf points at itself;
 * m_uiCount follows the number in use. Deleting a handle clears the slot's cached pointers and
 * program list for the next user.
 */
#include "api/handle.h"

#include "Debug.h"
#include "api/scope_lock.h"

HandleManager::HandleManager() : m_uiCapacity(ms_uiSlots) {
  pthread_mutexattr_t attr;
  VQ_PTHREAD_CHECK(pthread_mutexattr_init(&attr));
  // Recursive, so a thread that already holds the lock can enter another method without blocking
  // itself.
  VQ_PTHREAD_CHECK(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE));
  VQ_PTHREAD_CHECK(pthread_mutex_init(&m_stMutex, &attr));
  pthread_mutexattr_destroy(&attr);
  m_uiCount = 0;
}

HandleManager::~HandleManager() { VQ_PTHREAD_CHECK(pthread_mutex_destroy(&m_stMutex)); }

bool HandleManager::isFull() {
  ScoreLock lock(&m_stMutex);
  return m_uiCount == m_uiCapacity;
}

Tarv_Handle_s* HandleManager::createHandleSet() {
  ScoreLock lock(&m_stMutex);
  for (uint32_t i = 0; i < m_uiCapacity; ++i) {
    Tarv_Handle_s* slot = &m_kHandleSet[i];
    if (slot->m_pSelf) continue;
    slot->m_pSelf = slot;
    ++m_uiCount;
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "createHandleSet, hMmH(%#X) \n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(slot)));
    return slot;
  }
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "createHandleSet, handle resource full. \n");
  return nullptr;
}

bool HandleManager::isHandleExist(Tarv_Handle_s* handle) {
  ScoreLock lock(&m_stMutex);
  // Compared as addresses only: a value outside the table is never read.
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  uintptr_t first = reinterpret_cast<uintptr_t>(&m_kHandleSet[0]);
  if (value < first) return false;
  uintptr_t offset = value - first;
  // If a slot took 64 bytes, offset 128 would be slot 2, while 130 is no slot start and is
  // refused.
  if (offset % sizeof(Tarv_Handle_s) != 0 || offset / sizeof(Tarv_Handle_s) >= m_uiCapacity) return false;
  // A free slot holds null here, so its address is refused although it lies in the table.
  return m_kHandleSet[offset / sizeof(Tarv_Handle_s)].m_pSelf == handle;
}

void HandleManager::deleteHandleSet(Tarv_Handle_s* handle) {
  ScoreLock lock(&m_stMutex);
  for (uint32_t i = 0; i < m_uiCapacity; ++i) {
    Tarv_Handle_s* slot = &m_kHandleSet[i];
    // Null is ruled out first because free slots also hold null and would match it, lowering the
    // count for each.
    if (!handle || slot->m_pSelf != handle) continue;
    slot->m_pSelf = nullptr;
    slot->m_pkCachedProgram = nullptr;
    slot->m_pkCachedInputTensors = nullptr;
    slot->m_pkCachedOutputTensors = nullptr;
    slot->kProgramList.clear();
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "deleteHandleSet, hTarv(%#X) \n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    --m_uiCount;
  }
}

bool HandleManager::isProgramHeldElsewhere(const VQ::CProgram* program, const Tarv_Handle_s* except) {
  ScoreLock lock(&m_stMutex);
  for (const Tarv_Handle_s& slot : m_kHandleSet) {
    // A null except leaves no slot in use out of the search.
    if (!slot.m_pSelf || &slot == except) continue;
    for (const Tarv_ProgramEntry& entry : slot.kProgramList)
      if (entry.program == program) return true;
  }
  return false;
}
