// A kernel on the real driver for measuring the cost of forwarding, and the
// calls measured, made either through the forwarding functions or straight
// into the driver's entry points.
#pragma once
#include "cl/OpenCL.h"

namespace clbench {

// Builds a one-argument kernel on the first device; null when no driver runs.
cl_kernel MakeKernel();

enum class Road { kForward, kDirect };

// The measured calls, n times over.
void SetKernelArgs(Road road, cl_kernel kernel, int n);
void RetainReleaseKernel(Road road, cl_kernel kernel, int n);

}  // namespace clbench
