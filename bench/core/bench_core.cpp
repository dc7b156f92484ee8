/*
 * Times saving and loading a stream of marker commands, in memory and through a file, and three
 * small calls: two log messages below the threshold of output and a lookup of the program stack's
 * top. The stream benchmarks build their tree before the timed loop and report its command count,
 * from which the library fits a linear cost.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "ContextTls.h"
#include "Debug.h"
#include "MarkerTree.h"

namespace {

void BM_SaveToBuffer(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  int bytes = 0;
  for (auto _ : state) {
    char* buffer = nullptr;
    tree.stream.Save(buffer, bytes);
    benchmark::DoNotOptimize(buffer);
    // Each pass frees the array its Save handed back, so the delete is part of the measured time.
    delete[] buffer;
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_LoadFromBuffer(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  char* buffer = nullptr;
  int bytes = 0;
  tree.stream.Save(buffer, bytes);
  for (auto _ : state) {
    // The stream lives for one pass, so its destruction is timed along with the load.
    VQ::CStream in;
    bool ok = in.Load(buffer, bytes, 0);
    benchmark::DoNotOptimize(ok);
  }
  delete[] buffer;
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The process id keeps simultaneous runs apart. Both file benchmarks use this path and remove the
// file after their loops.
std::string BenchPath() { return "/tmp/tarv-bench-" + std::to_string(getpid()) + ".tarv"; }

void BM_SaveToFile(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  std::string path = BenchPath();
  for (auto _ : state) benchmark::DoNotOptimize(tree.stream.Save(path.c_str()));
  std::remove(path.c_str());
  state.SetComplexityN(state.range(0));
}

void BM_LoadFromFile(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  std::string path = BenchPath();
  tree.stream.Save(path.c_str());
  for (auto _ : state) {
    VQ::CStream in;
    benchmark::DoNotOptimize(in.Load(path.c_str()));
  }
  std::remove(path.c_str());
  state.SetComplexityN(state.range(0));
}

void BM_FilteredDebugPrintf(benchmark::State& state) {
  // 32 is above 7 and shares no bit with it.
  VQ::gs_ulDebugLevel.store(7);
  for (auto _ : state) VQDebug_Printf(32, "Api", __FILE__, __LINE__, "filtered %d %s", 1, "x");
}

void BM_FilteredLogMacro(benchmark::State& state) {
  VQ::gs_ulDebugLevel.store(7);
  for (auto _ : state) VQ_LOG(VQ_LOG_VERBOSE, "Api", "filtered %d %s", 1, "x");
}

void BM_RecordingTopLookup(benchmark::State& state) {
  // Called before the loop so that any first-use setup stays out of the lookup time.
  VQ::CContextTls::GetInstance();
  for (auto _ : state) benchmark::DoNotOptimize(VQProgramStack_GetTop());
}

// The sizes are 1000, 10000, 100000 and 1000000 commands.
BENCHMARK(BM_SaveToBuffer)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadFromBuffer)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_SaveToFile)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadFromFile)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_FilteredDebugPrintf);
BENCHMARK(BM_FilteredLogMacro);
BENCHMARK(BM_RecordingTopLookup);

}  // namespace

BENCHMARK_MAIN();
