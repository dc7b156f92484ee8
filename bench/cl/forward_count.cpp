// forward_count CALL ROAD N: makes N of the measured calls, for counting
// their instructions under callgrind (see count_forwarding.sh).
//   CALL: setarg | retainrelease      ROAD: forward | direct
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchKernel.h"

// The one function whose instructions are counted.
extern "C" __attribute__((noinline)) void measured_calls(bool setarg, clbench::Road road, cl_kernel kernel, int n) {
  if (setarg) {
    clbench::SetKernelArgs(road, kernel, n);
  } else {
    clbench::RetainReleaseKernel(road, kernel, n);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s setarg|retainrelease forward|direct N\n", argv[0]);
    return 2;
  }
  cl_kernel kernel = clbench::MakeKernel();
  if (!kernel) {
    std::fprintf(stderr, "no OpenCL driver\n");
    return 1;
  }
  const bool setarg = std::strcmp(argv[1], "setarg") == 0;
  const clbench::Road road = std::strcmp(argv[2], "forward") == 0 ? clbench::Road::kForward : clbench::Road::kDirect;
  measured_calls(setarg, road, kernel, std::atoi(argv[3]));
  return 0;
}
