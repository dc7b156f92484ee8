// The timing jobs on the stand-in driver, which answers chosen timestamps
// and fails waits and retains on request.
#include <gtest/gtest.h>

#include <string>

#include "ContextGlobal.h"
#include "JobQ.h"
#include "MemoryTestSupport.h"
#include "cl/CLProfileJob.h"
#include "cl/CLProfileKernelJob.h"

namespace {

using namespace memtest;

// Runs timing jobs against a driver that returns fixed timestamps, so whole log lines can be
// compared. SetUp prepares a completed event and the times, a test queues jobs on the worker and
// waits for it, and the written lines and the driver's call counters show the outcome. The
// driver's settings outlast a test, so TearDown resets them.
class ProfileJobs : public Driver {
 protected:
  void SetUp() override {
    ClearProfileLog();
    // Queued, start and end in nanoseconds. 1234567890 becomes queued=1234 in whole milliseconds,
    // and 2002500000 - 2000000000 = 2500000 becomes time= 2.50.
    Fake<void (*)(cl_ulong, cl_ulong, cl_ulong, int)>("fake_set_times")(1234567890ull, 2000000000ull, 2002500000ull, 0);
    cl_int error = 1;
    m_event = VQ::clCreateUserEvent(ms_context, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // A completed event lets a job's wait return at once.
    ASSERT_EQ(VQ::clSetUserEventStatus(m_event, CL_COMPLETE), CL_SUCCESS);
  }
  void TearDown() override {
    // The failure switches are cleared before the event is released, so the next test starts with
    // a driver that behaves normally.
    Fake<void (*)(int)>("fake_fail_wait")(0);
    Fake<void (*)(const char*)>("fake_fail_retain")("");
    Fake<void (*)()>("fake_use_real_times")();
    if (m_event) VQ::clReleaseEvent(m_event);
    ClearProfileLog();
  }
  // Each bit of failMask makes one timestamp query fail: 4 fails the end time alone and 7 fails
  // all three.
  static void Times(cl_ulong queued, cl_ulong start, cl_ulong end, int failMask = 0) {
    Fake<void (*)(cl_ulong, cl_ulong, cl_ulong, int)>("fake_set_times")(queued, start, end, failMask);
  }
  // Hands a new job to the worker and returns once it has been worked off. Callers do not touch
  // the job afterwards.
  static void Run(VQ::CJob* job) {
    VQ::CThreadJobQ::GetInstance().EnqueueJob(job);
    WaitForWorker();
  }
  // The line expected from a job that knows only a call name: program and kernel print as null
  // pointers and the option as None.
  static std::string NamedLine(const std::string& head, const std::string& name) {
    return head + ", program=" + Pointer(nullptr) + ", kernel=" + Pointer(nullptr) + ", name=" + name +
           ", option=None\n";
  }

  cl_event m_event = nullptr;
};

TEST_F(ProfileJobs, NamedJobWritesWholeMillisecondsAndTheDuration) {
  // The queued time is cut, not rounded: 1234.567890 ms is written as 1234.
  Run(new VQ::CCLProfileJob("clEnqueueMapBuffer", m_event));
  EXPECT_EQ(ProfileLines(), std::vector<std::string>{NamedLine("queued=1234, time= 2.50", "clEnqueueMapBuffer")});
}

TEST_F(ProfileJobs, NullNameIsWrittenAsUnknown) {
  Run(new VQ::CCLProfileJob(nullptr, m_event));
  EXPECT_EQ(ProfileLines(), std::vector<std::string>{NamedLine("queued=1234, time= 2.50", "Unknown")});
}

TEST_F(ProfileJobs, FailedTimestampQueriesCountAsZeroAndTheLineIsStillWritten) {
  struct Case {
    int failMask;
    const char* head;
    std::vector<const char*> warnings;
  };
  // With mask 7 all three times count as 0, and so does the duration. With mask 4 the queued time
  // survives, and the wrapped difference divided by 1e6 gives 18446744071709.55.
  const Case cases[] = {
      {7,
       "queued=0, time= 0.00",
       {"clGetEventProfilingInfo(COMMAND_QUEUE) failed: -7", "clGetEventProfilingInfo(COMMAND_START) failed: -7",
        "clGetEventProfilingInfo(COMMAND_END) failed: -7"}},
      // end 0 - start wraps to 2^64 - 2e9 ns.
      {4, "queued=1234, time=18446744071709.55", {"clGetEventProfilingInfo(COMMAND_END) failed: -7"}},
  };
  for (const Case& c : cases) {
    ClearProfileLog();
    Times(1234567890ull, 2000000000ull, 2002500000ull, c.failMask);
    // A fresh capture for each case, so the count below covers this case's messages alone.
    LogCapture log(kAllLevels);
    Run(new VQ::CCLProfileJob("clEnqueueSVMMap", m_event));
    EXPECT_EQ(ProfileLines(), std::vector<std::string>{NamedLine(c.head, "clEnqueueSVMMap")}) << c.failMask;
    for (const char* warning : c.warnings) EXPECT_TRUE(Logged(log, kWarn, warning)) << warning;
    // Matching the number of warnings as well shows that no query beyond the expected ones failed.
    EXPECT_EQ(CountLogged(log, "clGetEventProfilingInfo("), static_cast<int>(c.warnings.size()));
  }
}

TEST_F(ProfileJobs, FailedWaitWritesNoLineAndStillReleasesTheEvent) {
  Fake<void (*)(int)>("fake_fail_wait")(1);
  // Counted before the job exists. The one extra release is the job's own reference, while the
  // fixture's is given back in TearDown.
  int releases = FakeCalls("clReleaseEvent");
  LogCapture log(kAllLevels);
  Run(new VQ::CCLProfileJob("clEnqueueUnmapMemObject", m_event));
  EXPECT_TRUE(ProfileLines().empty());
  EXPECT_TRUE(Logged(log, kError, "clWaitForEvents is fail(-58)"));
  EXPECT_EQ(FakeCalls("clReleaseEvent"), releases + 1);
}

TEST_F(ProfileJobs, JobReleasesOnlyTheReferencesItTook) {
  const int retains = FakeCalls("clRetainEvent");
  const int releases = FakeCalls("clReleaseEvent");
  Fake<void (*)(const char*)>("fake_fail_retain")("clRetainEvent");
  {
    LogCapture log(kAllLevels);
    // Held here and never queued, so leaving the block destroys it and the counters below include
    // its destructor.
    VQ::CPointer<VQ::CCLProfileJob> job = new VQ::CCLProfileJob("x", m_event);
    EXPECT_FALSE(job->HoldsEvent());
    EXPECT_TRUE(Logged(log, kError, "clRetainEvent is fail(-5)"));
  }
  // The retain was attempted once and refused, so there must be no matching release.
  EXPECT_EQ(FakeCalls("clRetainEvent"), retains + 1);
  EXPECT_EQ(FakeCalls("clReleaseEvent"), releases) << "a reference it never took was given back";
}

TEST_F(ProfileJobs, KernelJobHoldsItsObjectsAndNamesThem) {
  const char* source = "kernel void twice(global int* a) { a[get_global_id(0)] *= 2; }";
  cl_int error = 1;
  cl_program program = VQ::clCreateProgramWithSource(ms_context, 1, &source, nullptr, &error);
  ASSERT_EQ(VQ::clBuildProgram(program, 1, &ms_device, "", nullptr, nullptr), CL_SUCCESS);
  cl_kernel kernel = VQ::clCreateKernel(program, "twice", &error);
  ASSERT_EQ(error, CL_SUCCESS);
  // Made-up handles that are only printed. The job gets the real ones beside them, and names and
  // options are looked up under those.
  cl_program recordedProgram = Handle<cl_program>(0x1000);
  cl_kernel recordedKernel = Handle<cl_kernel>(0x2000);
  std::string head =
      "queued=1234, time= 2.50, program=" + Pointer(recordedProgram) + ", kernel=" + Pointer(recordedKernel);

  // Neither created nor built by a replay: both read None.
  Run(new VQ::CCLProfileKernelJob(recordedProgram, program, recordedKernel, kernel, m_event));
  // Entered under the live handles after the first job has run, so only the second job's line can
  // show them.
  VQ::CContextGlobal::GetInstance().RecordKernelName(kernel, "twice");
  VQ::CContextGlobal::GetInstance().RecordProgramBuildOption(program, "-cl-fast-relaxed-math");
  // The job keeps the kernel and program alive after their owner let go.
  VQ::CCLProfileKernelJob* held =
      new VQ::CCLProfileKernelJob(recordedProgram, program, recordedKernel, kernel, m_event);
  // The test gives up its own references here, so the count of 1 read below belongs to the job.
  EXPECT_EQ(VQ::clReleaseKernel(kernel), CL_SUCCESS);
  EXPECT_EQ(VQ::clReleaseProgram(program), CL_SUCCESS);
  cl_uint count = 0;
  EXPECT_EQ(VQ::clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof(count), &count, nullptr), CL_SUCCESS);
  EXPECT_EQ(count, 1u);
  const int releases = FakeCalls("clReleaseKernel");
  // Running the job drops the last kernel reference, so the handle must not be used after this.
  Run(held);
  EXPECT_EQ(FakeCalls("clReleaseKernel"), releases + 1);
  // The first line dates from before the name and option were recorded, the second from after.
  EXPECT_EQ(ProfileLines(), (std::vector<std::string>{head + ", name=None, option=None\n",
                                                      head + ", name=twice, option=-cl-fast-relaxed-math\n"}));
}

TEST_F(ProfileJobs, KernelJobWithAFailedRetainReleasesTheOthers) {
  Fake<void (*)(const char*)>("fake_fail_retain")("clRetainProgram,clRetainKernel");
  const int kernelReleases = FakeCalls("clReleaseKernel");
  const int eventReleases = FakeCalls("clReleaseEvent");
  LogCapture log(kAllLevels);
  // The stand-in refuses the retains, so these handles never reach the real driver.
  Run(new VQ::CCLProfileKernelJob(nullptr, Handle<cl_program>(0x20), nullptr, Handle<cl_kernel>(0x10), m_event));
  EXPECT_TRUE(Logged(log, kError, "clRetainProgram is fail(-5)"));
  EXPECT_TRUE(Logged(log, kError, "clRetainKernel is fail(-5)"));
  // Neither refused object may be released, yet the event, whose retain worked, still is, and the
  // line is still written.
  EXPECT_EQ(FakeCalls("clReleaseKernel"), kernelReleases);
  EXPECT_EQ(CountLogged(log, "clReleaseProgram"), 0);
  EXPECT_EQ(FakeCalls("clReleaseEvent"), eventReleases + 1);
  EXPECT_EQ(ProfileLines().size(), 1u);
}

TEST_F(ProfileJobs, TenJobsWriteTenLinesInOrder) {
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    std::string name = "call" + std::to_string(i);
    // The name's string dies at the end of each pass, possibly before the job runs, so the lines
    // come out right only if the job keeps its own copy.
    VQ::CThreadJobQ::GetInstance().EnqueueJob(new VQ::CCLProfileJob(name.c_str(), m_event));
    expected.push_back(NamedLine("queued=1234, time= 2.50", name));
  }
  // One wait after all ten are queued, so the order of the lines is the order in which the worker
  // took the jobs.
  WaitForWorker();
  EXPECT_EQ(ProfileLines(), expected);
}

}  // namespace
