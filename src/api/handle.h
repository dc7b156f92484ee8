// The handle table: 128 slots, each holding the programs a client saves,
// loads, binds and runs together. A handle is the address of its slot.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <vector>

namespace VQ {
class CContextLocal;
class CInputTensors;
class COutputTensors;
class CProgram;
class CStream;
}  // namespace VQ

// One program of a handle and the replay context of that entry. The entry
// owns one reference of the program and owns the context (null until the
// first run or setting that needs it).
struct Tarv_ProgramEntry {
  VQ::CProgram* program;
  VQ::CContextLocal* context;
};

struct Tarv_Handle_s {
  Tarv_Handle_s* m_pSelf = nullptr;  // the slot's own address while live
  std::vector<Tarv_ProgramEntry> kProgramList;
  // The last program bound through this handle and its tensor commands;
  // no references held, never used to reach a tensor command.
  VQ::CProgram* m_pkCachedProgram = nullptr;
  VQ::CInputTensors* m_pkCachedInputTensors = nullptr;
  VQ::COutputTensors* m_pkCachedOutputTensors = nullptr;
  // The stream of the last size query, holding its registration (and a
  // reference to each program) for the save that follows; owned, dropped
  // whenever the list changes.
  VQ::CStream* m_pkSized = nullptr;
};

class HandleManager {
 public:
  static constexpr uint32_t ms_uiSlots = 128;

  HandleManager();
  ~HandleManager();
  HandleManager(const HandleManager&) = delete;
  HandleManager& operator=(const HandleManager&) = delete;

  bool isFull();
  // A free slot made live (lowest index first), or null when none is free.
  Tarv_Handle_s* createHandleSet();
  // True when handle is the address of a live slot; never reads through it.
  bool isHandleExist(Tarv_Handle_s* handle);
  // Frees the slot; its entries are dropped without touching their programs.
  void deleteHandleSet(Tarv_Handle_s* handle);
  // True when a live slot other than except lists the program.
  bool isProgramHeldElsewhere(const VQ::CProgram* program, const Tarv_Handle_s* except);

 private:
  Tarv_Handle_s m_kHandleSet[ms_uiSlots];
  uint32_t m_uiCapacity;
  uint32_t m_uiCount;
  pthread_mutex_t m_stMutex;
};
