// A context, a queue and a built program on the real driver, reached only
// through the forwarding functions.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl/OpenCL.h"

namespace cltest {

// add(a, b, c): c[i] = a[i] + b[i]; conv(a, c): c[x + y * width] = 2 * a[...] over two dimensions.
extern const char kKernelSource[];

class PoclTest : public ::testing::Test {
 public:
  static cl_command_queue Queue() { return ms_queue; }

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Runs add on n elements and checks the sums.
  static void RunAdd(cl_kernel kernel, size_t n, cl_event* event = nullptr);
  static cl_kernel CreateKernel(const char* name);

  static cl_platform_id ms_platform;
  static cl_device_id ms_device;
  static cl_context ms_context;
  static cl_command_queue ms_queue;
  static cl_program ms_program;
};

}  // namespace cltest
