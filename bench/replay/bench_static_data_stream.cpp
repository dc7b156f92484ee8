// Save and load of a program carrying 64 MiB of static data, to a buffer and
// to a file, against a plain memcpy of the same bytes (and the file save
// against a plain write of them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Program.h"
#include "StaticData.h"
#include "Stream.h"

namespace {

// 64u << 20 is 67,108,864 bytes. The byte rates reported below count this payload only, not the
// stream's own framing, so they can be compared directly.
constexpr size_t kBytes = 64u << 20;

const std::vector<unsigned char>& Source() {
  // Built on the first call and then shared, so the fixtures and the memcpy baseline read the same
  // bytes.
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(kBytes);
    // The cast keeps the low eight bits: indexes 0, 1 and 2 give 0, 131 and 6 (262 - 256).
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 131u);
    return b;
  }();
  return bytes;
}

// A stream holding one program with one static-data command of 64 MiB.
struct Fixture {
  VQ::CStream stream;
  Fixture() {
    VQ::CPointer<VQ::CProgram> program(new VQ::CProgram());
    VQ::CPointer<VQ::CStaticData> data(new VQ::CStaticData());
    // The data is recorded and attached before the program enters the stream, so a benchmark
    // receives a stream that is already complete.
    data->Record(Source().data(), Source().size());
    program->AttachCommand(data);
    stream.Insert(program);
  }
};

// The process id keeps two runs at the same time off each other's file. Benchmarks within one
// process share the path, and each unlinks it when done.
std::string FilePath() { return "/tmp/bench_replay_static_" + std::to_string(getpid()) + ".tarv"; }

void BM_Memcpy(benchmark::State& state) {
  // Filling with 1 writes to the whole buffer up front, so first-touch page faults stay out of the
  // timed loop.
  std::vector<unsigned char> dst(kBytes, 1);
  for (auto _ : state) {
    std::memcpy(dst.data(), Source().data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_SaveToBuffer(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    char* block = nullptr;
    int size = 0;
    fixture.stream.Save(block, size);
    benchmark::DoNotOptimize(block);
    // Save hands over a new[] block that the caller frees, so the timing covers allocation and
    // release as well as the copying.
    delete[] block;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SaveToBuffer)->Unit(benchmark::kMillisecond);

void BM_LoadFromBuffer(benchmark::State& state) {
  Fixture fixture;
  char* block = nullptr;
  int size = 0;
  // One save outside the loop supplies the block that each iteration loads, so it is freed only
  // after the last one.
  fixture.stream.Save(block, size);
  VQ::CStream loaded;
  for (auto _ : state) {
    if (!loaded.Load(block, size, 0)) state.SkipWithError("load failed");
    state.PauseTiming();
    loaded.RemoveAll();  // the objects' release is not part of the load
    state.ResumeTiming();
  }
  delete[] block;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_LoadFromBuffer)->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State& state) {
  Fixture fixture;
  const std::string path = FilePath();
  for (auto _ : state)
    if (!fixture.stream.Save(path.c_str())) state.SkipWithError("save failed");
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

// The same bytes as a file save writes, in one plain write.
void BM_PlainFileWrite(benchmark::State& state) {
  const std::string path = FilePath();
  Fixture fixture;
  char* block = nullptr;
  int size = 0;
  fixture.stream.Save(block, size);
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // The && chain skips both writes when the file could not be opened. The version header goes
    // first, then the saved block.
    bool ok = file && std::fwrite(VQ::CVersion::CURRENT, 1, VQ::CVersion::LENGTH, file) == VQ::CVersion::LENGTH &&
              std::fwrite(block, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    // fclose flushes what stdio still buffers, so a full disk may show up only here.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) state.SkipWithError("write failed");
  }
  delete[] block;
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond);

// Saving into a buffer the caller keeps: the record stream's own cost.
void BM_SaveToReusedBuffer(benchmark::State& state) {
  Fixture fixture;
  // Allocated and touched once, so unlike BM_SaveToBuffer the loop pays for no allocation.
  std::vector<char> buffer(static_cast<size_t>(fixture.stream.Size()), 1);
  for (auto _ : state) {
    if (!fixture.stream.SaveToBuffer(buffer.data(), static_cast<int>(buffer.size()))) state.SkipWithError("failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SaveToReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_LoadFromFile(benchmark::State& state) {
  Fixture fixture;
  const std::string path = FilePath();
  fixture.stream.Save(path.c_str());
  VQ::CStream loaded;
  for (auto _ : state) {
    if (!loaded.Load(path.c_str())) state.SkipWithError("load failed");
    state.PauseTiming();
    // Emptied with the timer stopped, so each load starts from an empty stream.
    loaded.RemoveAll();
    state.ResumeTiming();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
