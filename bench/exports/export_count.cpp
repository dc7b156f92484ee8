// export_count CALL ROAD N: makes N of the measured calls, for counting
// their instructions under callgrind (see count_exports.sh).
//   CALL: setarg | retainrelease      ROAD: export | direct
// The export road calls the library's exported entry points with nothing
// recorded; the direct road calls the driver's entry points themselves.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cl/BenchKernel.h"

namespace {

void SetKernelArgs(bool viaExport, cl_kernel kernel, int n) {
  auto* const entry = viaExport ? &::clSetKernelArg : VQ::CLSymbols::get().clSetKernelArg;
  int value = 0;
  for (int i = 0; i < n; ++i) entry(kernel, 0, sizeof(value), &value);
}

void RetainReleaseKernel(bool viaExport, cl_kernel kernel, int n) {
  auto* const retain = viaExport ? &::clRetainKernel : VQ::CLSymbols::get().clRetainKernel;
  auto* const release = viaExport ? &::clReleaseKernel : VQ::CLSymbols::get().clReleaseKernel;
  for (int i = 0; i < n; ++i) {
    retain(kernel);
    release(kernel);
  }
}

}  // namespace

// The one function whose instructions are counted.
extern "C" __attribute__((noinline)) void measured_calls(bool setarg, bool viaExport, cl_kernel kernel, int n) {
  if (setarg) {
    SetKernelArgs(viaExport, kernel, n);
  } else {
    RetainReleaseKernel(viaExport, kernel, n);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s setarg|retainrelease export|direct N\n", argv[0]);
    return 2;
  }
  cl_kernel kernel = clbench::MakeKernel();
  if (!kernel) {
    std::fprintf(stderr, "no OpenCL driver\n");
    return 1;
  }
  measured_calls(std::strcmp(argv[1], "setarg") == 0, std::strcmp(argv[2], "export") == 0, kernel, std::atoi(argv[3]));
  return 0;
}
