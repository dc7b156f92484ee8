// Kernel trace markers and flush-then-finish on the real driver. Markers go
// to a pipe of the test's own in a private mount namespace. The hooks stay
// idle until the first choice: keep that test first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "Config.h"
#include "PoclFixture.h"
#include "TestSupport.h"

namespace {

// Registered while statics are initialised, so the environment is in place before the first test
// starts. GoogleTest takes ownership of the object and deletes it.
const auto* const gs_environment = ::testing::AddGlobalTestEnvironment(new cltest::PrivateMarkerEnvironment);

// A handle as the standard stream output writes a pointer.
std::string Address(cl_kernel kernel) {
  std::ostringstream text;
  text << static_cast<const void*>(kernel);
  return text.str();
}

// The id of the calling thread, so expected markers must be built on the thread that made the
// OpenCL call.
std::string Tid() { return std::to_string(gettid()); }

// The begin and end markers follow each other without a separator, as they are read back from the
// pipe. For thread 12 and kernel conv the text starts with B|12|clCreateKernel,kernel_name=conv
// and ends with E|12.
std::string CreateMarkers(const std::string& name, const std::string& address) {
  return "B|" + Tid() + "|clCreateKernel,kernel_name=" + name + ",kernel_address=" + address + "E|" + Tid();
}

// The name is empty for a kernel the map does not know, which leaves "kernel=" directly followed
// by the comma.
std::string LaunchMarkers(const std::string& name, int work_dim, cl_kernel kernel) {
  return "B|" + Tid() + "|clEnqueueNDRangeKernel,kernel=" + name + ",work_dim=" + std::to_string(work_dim) +
         ",kernel_address=" + Address(kernel) + "E|" + Tid();
}

class PoclTrace : public cltest::PoclTest {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_MARKERS();
    // Discards markers left by an earlier test, since the tests compare the whole content of the
    // pipe.
    cltest::DrainTraceMarker();
  }

  // Runs conv over a width x height grid and checks the result.
  static void RunConv(cl_kernel kernel, cl_event* event = nullptr) {
    // The grid has 16 x 8 = 128 elements. Input i holds i and the result must be 2 * i, which is
    // never the -1 that c is filled with, so an element that was not read back is noticed.
    const size_t global[2] = {16, 8};
    const size_t n = global[0] * global[1];
    std::vector<cl_int> a(n), c(n, -1);
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<cl_int>(i);
    cl_int error = 1;
    cl_mem in =
        VQ::clCreateBuffer(ms_context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * sizeof(cl_int), a.data(), &error);
    cl_mem out = VQ::clCreateBuffer(ms_context, CL_MEM_WRITE_ONLY, n * sizeof(cl_int), nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(VQ::clSetKernelArg(kernel, 0, sizeof(cl_mem), &in), CL_SUCCESS);
    ASSERT_EQ(VQ::clSetKernelArg(kernel, 1, sizeof(cl_mem), &out), CL_SUCCESS);
    ASSERT_EQ(VQ::clEnqueueNDRangeKernel(ms_queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, event), CL_SUCCESS);
    if (event) {
      // Before anything else waits on the queue: only a finish behind the flush completes the launch by now.
      ASSERT_EQ(VQ::clFlush(ms_queue), CL_SUCCESS);
      // CL_COMPLETE is 0, so the starting value 1 cannot pass for a finished launch.
      cl_int status = 1;
      ASSERT_EQ(VQ::clGetEventInfo(*event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr),
                CL_SUCCESS);
      EXPECT_EQ(status, CL_COMPLETE);
    }
    ASSERT_EQ(VQ::clEnqueueReadBuffer(ms_queue, out, CL_TRUE, 0, n * sizeof(cl_int), c.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(c[i], 2 * a[i]) << i;
    VQ::clReleaseMemObject(in);
    VQ::clReleaseMemObject(out);
  }
};

TEST_F(PoclTrace, HooksStayIdleUntilTheFirstChoice) {
  // Stores both bits directly instead of going through ChooseHooks. The empty pipe at the end
  // shows that the bits alone do not start the hooks.
  VQ::CConfig::GetInstance().m_uiControl.store(VQ::VQ_CONTROL_TRACE_MARKERS | VQ::VQ_CONTROL_FLUSH_FINISH);
  cl_kernel kernel = CreateKernel("conv");
  RunConv(kernel);
  VQ::clReleaseKernel(kernel);
  EXPECT_EQ(cltest::DrainTraceMarker(), "");
}

TEST_F(PoclTrace, MarkersNameCreatedKernelsAndTheirLaunches) {
  // Created before the trace hook is chosen, so its name never enters the map and its launch
  // marker has an empty name.
  cl_kernel before = CreateKernel("add");
  cltest::ChooseHooks(VQ::VQ_CONTROL_TRACE_MARKERS);
  RunAdd(before, 64);
  EXPECT_EQ(cltest::DrainTraceMarker(), LaunchMarkers("", 1, before)) << "created before the choice";

  cl_kernel conv = CreateKernel("conv");
  EXPECT_EQ(cltest::DrainTraceMarker(), CreateMarkers("conv", Address(conv)));
  RunConv(conv);
  EXPECT_EQ(cltest::DrainTraceMarker(), LaunchMarkers("conv", 2, conv));

  // Each choice with the bit set starts from an empty map.
  cltest::ChooseHooks(VQ::VQ_CONTROL_TRACE_MARKERS);
  RunConv(conv);
  EXPECT_EQ(cltest::DrainTraceMarker(), LaunchMarkers("", 2, conv));
  VQ::clReleaseKernel(conv);
  VQ::clReleaseKernel(before);
}

TEST_F(PoclTrace, ClearingTheBitStopsTheMarkersAndKeepsTheNames) {
  cltest::ChooseHooks(VQ::VQ_CONTROL_TRACE_MARKERS);
  cl_kernel conv = CreateKernel("conv");
  // Drops the marker of the creation above, so the later check covers just the calls made after
  // the bit is cleared.
  cltest::DrainTraceMarker();
  cltest::ChooseHooks(0);
  RunConv(conv);
  cl_kernel add = CreateKernel("add");
  EXPECT_EQ(cltest::DrainTraceMarker(), "");
  // Choosing 0 stops the markers but does not empty the map, so the name recorded earlier is still
  // found.
  EXPECT_STREQ(clGetKernelName(conv), "conv");
  VQ::clReleaseKernel(add);
  VQ::clReleaseKernel(conv);
}

TEST_F(PoclTrace, MarkerIsCutAt511Characters) {
  cltest::ChooseHooks(VQ::VQ_CONTROL_TRACE_MARKERS);
  const std::string name(600, 'x');
  cl_int error = 0;
  EXPECT_EQ(VQ::clCreateKernel(ms_program, name.c_str(), &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_KERNEL_NAME);
  // The cut falls inside the 600 x characters. With a five-digit thread id the text before the
  // name takes 35 characters, leaving 476 of the name and nothing of the address. The end marker
  // is separate and stays whole.
  const std::string begin = "B|" + Tid() + "|clCreateKernel,kernel_name=" + name + ",kernel_address=0x0";
  EXPECT_EQ(cltest::DrainTraceMarker(), begin.substr(0, 511) + "E|" + Tid());
}

TEST_F(PoclTrace, FlushThenFinishWaitsForTheWork) {
  cltest::ChooseHooks(VQ::VQ_CONTROL_FLUSH_FINISH);
  cl_kernel conv = CreateKernel("conv");
  cl_event event = nullptr;
  // RunConv flushes right after the launch and checks the launch is complete then.
  RunConv(conv, &event);
  // The trace bit is not part of this choice, so flushing and finishing must leave the pipe empty.
  EXPECT_EQ(cltest::DrainTraceMarker(), "");
  VQ::clReleaseEvent(event);
  VQ::clReleaseKernel(conv);
  cltest::ChooseHooks(0);
}

// Four threads call the create and launch hooks 300 times each while this thread keeps changing
// the choice. A separate reader empties the pipe meanwhile, because a pipe holds a limited amount.
TEST_F(PoclTrace, HooksAndChoicesOnManyThreadsKeepTheMapWhole) {
  std::atomic<bool> done{false};
  std::string markers;
  std::thread reader([&] {
    while (!done.load()) markers += cltest::DrainTraceMarker();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) {
        // Invented handles, which is why the hooks are called directly and not through the driver.
        // Each thread has its own 16 values, such as 0x1000 to 0x100f for the first, so the same
        // keys are written again and again.
        const auto kernel = reinterpret_cast<cl_kernel>(static_cast<uintptr_t>(0x1000 * (t + 1) + i % 16));
        VQ::CLSymbols::get().handleCreateKernel.load()(kernel, "k");
        VQ::CLSymbols::get().handleEnqueueNDRangeKernel.load()(kernel, 1);
      }
    });
  }
  // Odd rounds set the trace bit and even rounds clear it, so the map is emptied 50 times while
  // the threads use it.
  for (int i = 0; i < 100; ++i) cltest::ChooseHooks(i % 2 ? uint32_t{VQ::VQ_CONTROL_TRACE_MARKERS} : 0u);
  for (std::thread& thread : threads) thread.join();
  cltest::ChooseHooks(0);
  // Set after the writers have ended, so the reader keeps draining for as long as they may write.
  // The string belongs to the reader until it is joined; after that this thread adds the rest.
  done = true;
  reader.join();
  markers += cltest::DrainTraceMarker();
  // Every launch marker names the kernel, or nothing when a choice emptied the map.
  for (size_t at = markers.find("kernel="); at != std::string::npos; at = markers.find("kernel=", at + 1)) {
    // Skips the seven characters of "kernel=" and takes the text up to the next comma, so
    // "kernel=k,work_dim=1" gives k. The fields kernel_name= and kernel_address= do not match the
    // search.
    const std::string value = markers.substr(at + 7, markers.find(',', at) - at - 7);
    ASSERT_TRUE(value.empty() || value == "k") << value;
  }
}

}  // namespace
