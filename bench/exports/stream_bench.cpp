// Saving and loading a real recording (N set-argument + launch pairs made
// through the exported entry points) against memcpy of its bytes, all in the
// same run:
// - Save/made: Tarv_GetBufferSize then Tarv_SaveToBuffer of the handle that
//   holds the recording as made;
// - Save/loaded: the same of a handle that loaded those bytes;
// - Load: Tarv_LoadByBuffer of the bytes into a new handle (its release is
//   not timed);
// - Memcpy: a copy of the bytes into a buffer of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>

#include "exports/RecordedStream.h"

namespace {

using clbench::RecordedStream;

// One recording per size, made on first use and kept for the whole run.
RecordedStream* Recording(int64_t pairs) {
  static std::map<int64_t, std::unique_ptr<RecordedStream>> made;
  std::unique_ptr<RecordedStream>& slot = made[pairs];
  if (!slot) {
    slot = std::make_unique<RecordedStream>();
    if (!slot->Make(pairs)) return nullptr;
  }
  return slot.get();
}

// A handle holding the recording loaded from its bytes, kept for the run.
Tarv_Handle_s* LoadedHandle(int64_t pairs) {
  static std::map<int64_t, Tarv_Handle_s*> loaded;
  Tarv_Handle_s*& handle = loaded[pairs];
  RecordedStream* recording = Recording(pairs);
  if (!handle && recording && Tarv_CreateHandle(&handle) == 0) {
    const std::vector<char>& bytes = recording->Bytes();
    if (Tarv_LoadByBuffer(handle, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) return nullptr;
  }
  return handle;
}

void Finish(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
  RecordedStream* recording = Recording(state.range(0));
  if (!recording) return state.SkipWithError("no OpenCL driver, or the recording failed");
  const std::vector<char>& bytes = recording->Bytes();
  std::vector<char> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  Finish(state, bytes.size());
}

void BM_Save(benchmark::State& state, bool loaded) {
  RecordedStream* recording = Recording(state.range(0));
  Tarv_Handle_s* handle = !recording ? nullptr : loaded ? LoadedHandle(state.range(0)) : recording->Made();
  if (!handle) return state.SkipWithError("no OpenCL driver, or the recording failed");
  std::vector<char> out(recording->Bytes().size());
  for (auto _ : state) {
    uint32_t size = 0;
    if (Tarv_GetBufferSize(handle, &size) != 0 || size != out.size() ||
        Tarv_SaveToBuffer(handle, out.data(), size) != 0)
      return state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != recording->Bytes() && loaded == false) state.SkipWithError("save differs");
  Finish(state, out.size());
}

void BM_Load(benchmark::State& state) {
  RecordedStream* recording = Recording(state.range(0));
  if (!recording) return state.SkipWithError("no OpenCL driver, or the recording failed");
  const std::vector<char>& bytes = recording->Bytes();
  for (auto _ : state) {
    Tarv_Handle_s* handle = nullptr;
    if (Tarv_CreateHandle(&handle) != 0 ||
        Tarv_LoadByBuffer(handle, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0)
      return state.SkipWithError("load failed");
    state.PauseTiming();
    Tarv_ReleaseHandle(handle);
    state.ResumeTiming();
  }
  Finish(state, bytes.size());
}

}  // namespace

// Per size, the anchor first and then what is measured against it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int64_t pairs : {10000, 100000, 1000000}) {
    for (benchmark::internal::Benchmark* bench : {benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy),
                                                  benchmark::RegisterBenchmark("BM_Save/made", BM_Save, false),
                                                  benchmark::RegisterBenchmark("BM_Save/loaded", BM_Save, true),
                                                  benchmark::RegisterBenchmark("BM_Load", BM_Load)})
      bench->Arg(pairs)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
