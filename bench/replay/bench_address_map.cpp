// Address lookups and insertions with 10,000 ranges in the replay context's
// address map.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BufferMap.h"

namespace {

constexpr uint64_t kBase = 0x100000;
constexpr uint64_t kStride = 0x1000;  // each range 0x800 bytes, gaps between

void Fill(VQ::CBufferMap& map, int64_t ranges) {
  for (int64_t i = 0; i < ranges; ++i)
    map.Set(kBase + static_cast<uint64_t>(i) * kStride, 0x7000000000 + static_cast<uint64_t>(i) * kStride, 0x800);
}

const void* P(uint64_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

// Runs op for range indexes in a scattered order over a map of n ranges.
template <class Op>
void Scattered(benchmark::State& state, Op op) {
  VQ::CBufferMap map;
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  Fill(map, state.range(0));
  uint64_t i = 0;
  for (auto _ : state) {
    i = (i + 7919) % n;
    op(map, i);
  }
  state.SetItemsProcessed(state.iterations());
}

// Every lookup lands inside a range.
void BM_AddressLookup(benchmark::State& state) {
  Scattered(state, [](VQ::CBufferMap& map, uint64_t i) {
    benchmark::DoNotOptimize(VQBufMap_Get(map, P(kBase + i * kStride + 0x123)));
  });
}
BENCHMARK(BM_AddressLookup)->Arg(10)->Arg(10000);

// Every lookup lands in a gap between ranges.
void BM_AddressLookupMiss(benchmark::State& state) {
  Scattered(state, [](VQ::CBufferMap& map, uint64_t i) {
    benchmark::DoNotOptimize(VQBufMap_Get(map, P(kBase + i * kStride + 0x900)));
  });
}
BENCHMARK(BM_AddressLookupMiss)->Arg(10000);

// Re-entering a mapped range (a map of a mapped buffer): a count.
void BM_AddressReenter(benchmark::State& state) {
  Scattered(state,
            [](VQ::CBufferMap& map, uint64_t i) { map.Set(kBase + i * kStride, 0x7000000000 + i * kStride, 0x800); });
}
BENCHMARK(BM_AddressReenter)->Arg(10000);

// A new range evicting the one it overlaps.
void BM_AddressReplace(benchmark::State& state) {
  uint64_t flip = 0;
  Scattered(state, [&flip](VQ::CBufferMap& map, uint64_t i) {
    flip ^= 0x10;
    map.Set(kBase + i * kStride, 0x8000000000 + flip, 0x800);
  });
}
BENCHMARK(BM_AddressReplace)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
