// A driver that exports clGetPlatformIDs only: it is the driver all the
// same; what it lacks answers failure results, and without clBuildProgram
// OpenCL counts as not available.
#include <gtest/gtest.h>

#include "ShapeSweep.h"

namespace {

TEST(PartialDriver, ExportedEntryPointsWorkAndMissingOnesFail) {
  cl_uint platforms = 0;
  EXPECT_EQ(VQ::clGetPlatformIDs(0, nullptr, &platforms), CL_SUCCESS);
  EXPECT_EQ(platforms, 1u);
  EXPECT_EQ(VQ::CLSymbols::get().m_loadState, std::make_pair(true, true));
  EXPECT_EQ(cltest::SweepMissingEntryPoints(), 100);
  EXPECT_FALSE(VQ::opencl_is_available());
  EXPECT_EQ(VQ::clGetPlatformIDs(0, nullptr, &platforms), CL_SUCCESS);
}

}  // namespace
