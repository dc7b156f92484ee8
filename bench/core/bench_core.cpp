#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

// What a load costs in memory: the rise of the peak resident size over one
// load of range(0) markers (some 37 bytes a record: 2,800,000 make a file of
// about 100 MB) from the file or from a buffer holding its bytes, each load
// in a child process of its own (counter peak_rise_MiB). Another child
// writes the file, so that no load finds the heap its making freed.
long PeakKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof(line), status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
  std::fclose(status);
  return peak;
}

// Runs work in a child; what it answers, -1 when the child failed.
template <class Work>
long InChild(Work work) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    long value = work();
    _exit(write(out[1], &value, sizeof(value)) == sizeof(value) ? 0 : 1);
  }
  close(out[1]);
  long value = -1;
  if (child < 0 || read(out[0], &value, sizeof(value)) != sizeof(value)) value = -1;
  close(out[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return value;
}

void BM_LoadPeakRise(benchmark::State& state, bool fromFile) {
  std::string path = BenchPath();
  const long written = InChild([&] {
    Tree tree(static_cast<int>(state.range(0)));
    return tree.stream.Save(path.c_str()) ? 0L : -1L;
  });
  long rise = -1;
  for (auto _ : state) {
    rise = InChild([&] {
      std::vector<char> bytes;
      if (!fromFile) {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        bytes.resize(static_cast<size_t>(file.tellg()));
        file.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      VQ::CStream in;
      const long before = PeakKiB();
      const bool ok = fromFile ? in.Load(path.c_str())
                               : bytes.size() > 17 && in.Load(bytes.data(), static_cast<int>(bytes.size()), 17);
      return ok ? PeakKiB() - before : -1L;
    });
  }
  std::remove(path.c_str());
  if (written < 0 || rise < 0) return state.SkipWithError("the file could not be written or loaded");
  state.counters["peak_rise_MiB"] = static_cast<double>(rise) / 1024;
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

BENCHMARK(BM_SaveToBuffer)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadFromBuffer)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_SaveToFile)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadFromFile)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_LoadPeakRise, buffer, false)->Arg(2800000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPeakRise, file, true)->Arg(2800000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredDebugPrintf);
BENCHMARK(BM_FilteredLogMacro);
BENCHMARK(BM_RecordingTopLookup);

}  // namespace

BENCHMARK_MAIN();
