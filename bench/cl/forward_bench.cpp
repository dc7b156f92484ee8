// Time of a cheap driver call through the forwarding function against the
// same call straight into the driver's entry point.
#include <benchmark/benchmark.h>

#include "BenchKernel.h"

namespace {

// The static is built on the first call and shared by the four benchmarks. A null result is kept
// too, so a failed build isn't tried again.
cl_kernel Kernel() {
  static cl_kernel kernel = clbench::MakeKernel();
  return kernel;
}

template <void (*Calls)(clbench::Road, cl_kernel, int)>
void Measure(benchmark::State& state, clbench::Road road) {
  cl_kernel kernel = Kernel();
  if (!kernel) {
    state.SkipWithError("no OpenCL driver");
    return;
  }
  // One timed iteration makes 64 passes, which spreads the cost of choosing the road. 1000
  // iterations report 64000 items; for retain and release an item is a pair of calls.
  constexpr int kBatch = 64;
  for (auto _ : state) Calls(road, kernel, kBatch);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SetKernelArg(benchmark::State& state, clbench::Road road) { Measure<clbench::SetKernelArgs>(state, road); }
void BM_RetainReleaseKernel(benchmark::State& state, clbench::Road road) {
  Measure<clbench::RetainReleaseKernel>(state, road);
}

BENCHMARK_CAPTURE(BM_SetKernelArg, direct, clbench::Road::kDirect);
BENCHMARK_CAPTURE(BM_SetKernelArg, forward, clbench::Road::kForward);
BENCHMARK_CAPTURE(BM_RetainReleaseKernel, direct, clbench::Road::kDirect);
BENCHMARK_CAPTURE(BM_RetainReleaseKernel, forward, clbench::Road::kForward);

}  // namespace

BENCHMARK_MAIN();
