// The exported OpenCL entry points on the real driver:
// - outside recording, a cheap call through the export against the same call
//   straight into the driver, on 1 and 8 threads (each with its own kernel);
// - recording a launch-heavy workload (set an argument, launch) of N calls
//   against the same calls unrecorded: the difference per call is the cost
//   of recording; 10k against 1M calls in one node shows how the time per
//   call holds as the node grows, and the counter heap_per_command the heap
//   a recorded command keeps;
// - replaying a recorded workload of many small launches against issuing
//   the same calls through the exports.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "Arena.h"
#include "Program.h"
#include "cl/BenchKernel.h"
#include "exports/RecordedPairs.h"
#define TARV_INTERNAL_TYPES
#include "Status.h"
#include "tarv/tarv.h"

namespace {

using clbench::Workload;

cl_kernel ThreadKernel() {
  thread_local cl_kernel kernel = clbench::MakeKernel();
  return kernel;
}

void BM_SetKernelArg(benchmark::State& state, bool viaExport) {
  cl_kernel kernel = ThreadKernel();
  if (!kernel) return state.SkipWithError("no OpenCL driver");
  auto* const entry = viaExport ? &::clSetKernelArg : VQ::CLSymbols::get().clSetKernelArg;
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entry(kernel, 0, sizeof(value), &value));
  state.SetItemsProcessed(state.iterations());
}

void BM_RetainReleaseKernel(benchmark::State& state, bool viaExport) {
  cl_kernel kernel = ThreadKernel();
  if (!kernel) return state.SkipWithError("no OpenCL driver");
  auto* const retain = viaExport ? &::clRetainKernel : VQ::CLSymbols::get().clRetainKernel;
  auto* const release = viaExport ? &::clReleaseKernel : VQ::CLSymbols::get().clReleaseKernel;
  for (auto _ : state) {
    retain(kernel);
    release(kernel);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_SetKernelArg, direct, false)->Threads(1)->Threads(8);
BENCHMARK_CAPTURE(BM_SetKernelArg, export, true)->Threads(1)->Threads(8);
BENCHMARK_CAPTURE(BM_RetainReleaseKernel, direct, false)->Threads(1)->Threads(8);
BENCHMARK_CAPTURE(BM_RetainReleaseKernel, export, true)->Threads(1)->Threads(8);

Workload& Shared() {
  static Workload workload;
  static const bool made = workload.Make();
  (void)made;
  return workload;
}

// Bytes the heap holds now: small blocks in use, mapped large blocks and
// the command arena's chunks.
double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd + VQ::ArenaBytesHeld());
}

void BM_Launches(benchmark::State& state, bool recorded) {
  Workload& workload = Shared();
  if (!workload.kernel) return state.SkipWithError("no OpenCL driver");
  double kept = 0;
  for (auto _ : state) {
    Tarv_TreeNode* node = nullptr;
    state.PauseTiming();
    const double before = HeapInUse();
    state.ResumeTiming();
    if (recorded) {
      Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node);
      Tarv_TreeNodePushStack(node);
    }
    workload.Launches(state.range(0));
    if (recorded) Tarv_TreeNodePopStack();
    state.PauseTiming();
    kept += HeapInUse() - before;
    if (recorded) Tarv_TreeNodeRelease(node);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["heap_per_command"] = kept / static_cast<double>(state.iterations() * state.range(0));
}

BENCHMARK_CAPTURE(BM_Launches, unrecorded, false)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Launches, recorded, true)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The workload recorded in one entry with two nested nodes: making it (an
// init program, run once) and the launches (an execute program).
class Replay {
 public:
  static constexpr int64_t kCalls = 2000;

  bool Make() {
    Tarv_TreeNodeCreate(VQ_PROGRAM_INIT, &m_init);
    Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &m_launches);
    Tarv_TreeNodePushStack(m_init);
    const bool made = m_workload.Make();
    Tarv_TreeNodePopStack();
    if (!made) return false;
    Tarv_TreeNodePushStack(m_launches);
    m_workload.Launches(kCalls);
    Tarv_TreeNodePopStack();
    Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &m_entry);
    Tarv_TreeNodeAttachNode(m_entry, m_init);
    Tarv_TreeNodeAttachNode(m_entry, m_launches);
    if (Tarv_CreateHandle(&m_handle) != 0) return false;
    Tarv_InsertTreeNode(m_handle, m_entry);
    return Tarv_Run(m_handle, VQ_PROGRAM_INIT, m_entry) == 0;
  }
  int Run() { return Tarv_Run(m_handle, VQ_PROGRAM_EXECUTE, m_entry); }
  Workload& Direct() { return m_workload; }

 private:
  Workload m_workload;
  Tarv_TreeNode* m_init = nullptr;
  Tarv_TreeNode* m_launches = nullptr;
  Tarv_TreeNode* m_entry = nullptr;
  Tarv_Handle_s* m_handle = nullptr;
};

Replay* SharedReplay() {
  static Replay replay;
  static const bool made = replay.Make();
  return made ? &replay : nullptr;
}

void BM_SmallLaunches(benchmark::State& state, bool replayed) {
  Replay* replay = SharedReplay();
  if (!replay) return state.SkipWithError("no OpenCL driver, or the recording does not replay");
  for (auto _ : state) {
    if (replayed) {
      if (const int status = replay->Run())
        return state.SkipWithError(("replay failed: " + std::to_string(status)).c_str());
    } else {
      replay->Direct().Launches(Replay::kCalls);
    }
  }
  state.SetItemsProcessed(state.iterations() * Replay::kCalls);
}

BENCHMARK_CAPTURE(BM_SmallLaunches, direct, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmallLaunches, replayed, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
