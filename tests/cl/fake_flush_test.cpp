// Hooks on a stand-in driver whose flush fails while its finish succeeds,
// whose kernel creation fails, and which lacks clEnqueueNDRangeKernel.
// The hooks stay idle until the first choice: keep that test first.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Config.h"
#include "ContextTls.h"
#include "TestSupport.h"
#include "cl/OpenCL.h"

namespace {

// Sends made-up handles through the forwarding functions to a driver that fails in known ways,
// then compares statuses, the driver's count of finishes and the marker text. ChooseHooks switches
// hooks on and off between steps. The hook choice, the finish count and the remembered kernel
// names outlast a single test, so the order of the steps matters.
const char kDriver[] = "libmali.so";
// Passed on and compared, never dereferenced here.
const auto kQueue = reinterpret_cast<cl_command_queue>(0x5150);
const auto kProgram = reinterpret_cast<cl_program>(0x7070);

// Registered before main starts, so the private marker file is set up before the first test; the
// framework owns and deletes the object.
const auto* const gs_environment = ::testing::AddGlobalTestEnvironment(new cltest::PrivateMarkerEnvironment);

// The lookup gives null while the driver is not loaded, so a forwarded call has to come first.
int Finishes() { return cltest::FakeFunction<int (*)()>(kDriver, "fake_finishes")(); }

std::string Tid() { return std::to_string(gettid()); }

class FlushDriver : public ::testing::Test {
 protected:
  // Drops markers left by an earlier test, as the checks compare the whole text.
  void SetUp() override { cltest::DrainTraceMarker(); }
};

// Stores the bits without asking the library to choose, so they have no effect yet: the flush
// keeps its own error, no finish follows and nothing is marked.
TEST_F(FlushDriver, HooksStayIdleUntilTheFirstChoice) {
  VQ::CConfig::GetInstance().m_uiControl.store(VQ::VQ_CONTROL_TRACE_MARKERS | VQ::VQ_CONTROL_FLUSH_FINISH);
  EXPECT_EQ(VQ::clFlush(kQueue), CL_INVALID_COMMAND_QUEUE);
  EXPECT_EQ(Finishes(), 0);
  cl_int error = 0;
  EXPECT_EQ(VQ::clCreateKernel(kProgram, "conv", &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_KERNEL_NAME);
  EXPECT_EQ(VQ::clEnqueueNDRangeKernel(kQueue, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            CL_OUT_OF_RESOURCES);
  EXPECT_EQ(cltest::DrainTraceMarker(), "");
}

// Global because the probe is a plain function pointer and its lambda cannot capture. It starts
// true, so false shows that the probe ran with the flag off.
bool g_flagInsideFinish = true;

TEST_F(FlushDriver, FailedFlushIsFollowedByAFinishWhoseStatusIsAnswered) {
  cltest::ChooseHooks(VQ::VQ_CONTROL_FLUSH_FINISH);
  cltest::FakeFunction<void (*)(void (*)())>(kDriver, "fake_set_finish_probe")(
      [] { g_flagInsideFinish = VQ::CContextTls::GetInstance()->m_kProgramStack.IsEnabled(); });
  // The driver counts across tests, so only the difference is checked.
  const int before = Finishes();
  EXPECT_EQ(VQ::clFlush(kQueue), CL_SUCCESS);
  EXPECT_EQ(Finishes(), before + 1);
  EXPECT_EQ(cltest::FakeFunction<cl_command_queue (*)()>(kDriver, "fake_finished_queue")(), kQueue);
  EXPECT_FALSE(g_flagInsideFinish);
  EXPECT_TRUE(VQ::CContextTls::GetInstance()->m_kProgramStack.IsEnabled());
  EXPECT_EQ(cltest::DrainTraceMarker(), "") << "markers are not chosen";

  // With the hook off again, the same flush answers its own error and adds no finish.
  cltest::ChooseHooks(0);
  EXPECT_EQ(VQ::clFlush(kQueue), CL_INVALID_COMMAND_QUEUE);
  EXPECT_EQ(Finishes(), before + 1);
}

TEST_F(FlushDriver, FailedCreationAndMissingLaunchAreStillMarked) {
  REQUIRE_PRIVATE_MARKERS();
  cltest::ChooseHooks(VQ::VQ_CONTROL_TRACE_MARKERS);
  cl_int error = 0;
  EXPECT_EQ(VQ::clCreateKernel(kProgram, "conv", &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_KERNEL_NAME);
  // The begin and end markers follow each other with no separator, and the failed creation shows
  // as address 0x0.
  EXPECT_EQ(cltest::DrainTraceMarker(),
            "B|" + Tid() + "|clCreateKernel,kernel_name=conv,kernel_address=0x0" + "E|" + Tid());
  // The name is remembered even for the null kernel, and the nameless creation below replaces it
  // with an empty one.
  EXPECT_STREQ(clGetKernelName(nullptr), "conv");

  // A rejected creation without a name is marked with an empty one.
  EXPECT_EQ(VQ::clCreateKernel(kProgram, nullptr, &error), nullptr);
  EXPECT_EQ(cltest::DrainTraceMarker(),
            "B|" + Tid() + "|clCreateKernel,kernel_name=,kernel_address=0x0" + "E|" + Tid());
  EXPECT_STREQ(clGetKernelName(nullptr), "");

  // Never created through the library, so its marker carries an empty name but still the address.
  const auto kernel = reinterpret_cast<cl_kernel>(0xabc0);
  EXPECT_EQ(VQ::clEnqueueNDRangeKernel(kQueue, kernel, 2, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            CL_OUT_OF_RESOURCES);
  EXPECT_EQ(cltest::DrainTraceMarker(),
            "B|" + Tid() + "|clEnqueueNDRangeKernel,kernel=,work_dim=2,kernel_address=0xabc0" + "E|" + Tid());
  EXPECT_EQ(VQ::clFlush(kQueue), CL_INVALID_COMMAND_QUEUE) << "flush then finish is not chosen";

  cltest::ChooseHooks(0);
  EXPECT_EQ(VQ::clCreateKernel(kProgram, "conv", &error), nullptr);
  EXPECT_EQ(cltest::DrainTraceMarker(), "");
}

}  // namespace
