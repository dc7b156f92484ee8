// The objects a replay makes are the replay's, counted by the stand-in
// driver: replaced ones are given back as often as their entries count,
// what a recorded release gave back is not given back again, and deleting
// the replay context gives back the rest, SVM allocations included, with the
// texts the process kept for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContextGlobal.h"
#include "MemoryTestSupport.h"
#include "cl/CLCommands.h"
#include "cl/ReplayObjects.h"

namespace {

using namespace memtest;

// Handles of the recording, used only as keys. kCtx is bound to the fixture's context in SetUp;
// kOwnContext and kOwnQueue belong to objects the replay creates itself.
constexpr uint64_t kCtx = 0xc0, kMem = 0xb0, kKernel = 0xa1, kOwnContext = 0xc9, kOwnQueue = 0xca;

template <class T>
T H(uint64_t raw) {
  return Handle<T>(raw);
}

// Compared only as a difference to an earlier reading, since the fixture's own context and program
// may be counted as well.
int LiveObjects() { return Fake<int (*)()>("fake_live_objects")(); }

// Replays small recordings into m_kContext and checks the driver's counters. Running the same
// recording twice in that one context makes the second run replace the objects of the first.
class Ownership : public Driver {
 protected:
  // Entered by hand rather than by a replayed creation, so the replay does not own this context
  // and must leave it alone when it gives back its objects.
  void SetUp() override { VQResMap_Set(m_kContext.m_kResMap, H<cl_context>(kCtx), ms_context, 0); }
  // The fixture's program stands for the recorded one: its build is recorded
  // by asking the driver about it.
  void AddKernel(Recording& recording) {
    const char* sources[] = {cltest::kKernelSource};
    // ms_program is only the recorded key here; the replay makes a program of its own and enters
    // it under that key.
    recording.Add<VQ::CCLCreateProgramWithSource>(H<cl_context>(kCtx), cl_uint{1}, sources,
                                                  static_cast<const size_t*>(nullptr), ms_program);
    recording.Add<VQ::CCLBuildProgram>(ms_program, cl_uint{0}, static_cast<const cl_device_id*>(nullptr), "-DOWNED=1");
    recording.Add<VQ::CCLCreateKernel>(ms_program, "add", H<cl_kernel>(kKernel));
  }
  // mem may be 0, which stands for a buffer the recording has no handle for.
  void AddBuffer(Recording& recording, uint64_t mem) {
    recording.Add<VQ::CCLCreateBuffer>(H<cl_context>(kCtx), cl_mem_flags{CL_MEM_READ_WRITE}, size_t{256}, H<void*>(0),
                                       H<cl_mem>(mem));
  }
  int Run(const Recording& recording) { return recording.Program()->Run(VQ_PROGRAM_ANY, &m_kContext); }
  template <class T>
  T Live(uint64_t recorded) {
    return VQResMap_Get(m_kContext.m_kResMap, H<T>(recorded));
  }

  VQ::CContextLocal m_kContext;
};

TEST_F(Ownership, ReplacedObjectsAreGivenBackAsOftenAsTheyCount) {
  Recording recording;
  AddBuffer(recording, kMem);
  recording.Add<VQ::CCLRetainMemObject>(H<cl_mem>(kMem));
  AddKernel(recording);
  recording.Add<VQ::CCLRetainKernel>(H<cl_kernel>(kKernel));
  // Made under a recorded 0, nothing can name it: given back at once.
  AddBuffer(recording, 0);

  // Read before the first run, so the differences below contain only what the replay made.
  const int before = LiveObjects();
  ASSERT_EQ(Run(recording), 0);
  // A retain raises a count but makes no object, and the buffer recorded under 0 is already gone,
  // which leaves three.
  EXPECT_EQ(LiveObjects(), before + 3) << "the buffer, the program and the kernel";
  VQ::CContextGlobal& global = VQ::CContextGlobal::GetInstance();
  // Both handles are kept as plain values: after the second run they serve only to ask whether the
  // texts stored for them are gone.
  const cl_kernel first = Live<cl_kernel>(kKernel);
  const cl_program firstProgram = Live<cl_program>(Raw(ms_program));
  EXPECT_EQ(global.GetKernelName(first), "add");
  EXPECT_EQ(global.GetProgramBuildOption(firstProgram), "-DOWNED=1");

  // Read between the runs, so the increases below belong to the second run alone.
  const int kernelReleases = FakeCalls("clReleaseKernel"), memReleases = FakeCalls("clReleaseMemObject");
  ASSERT_EQ(Run(recording), 0);
  EXPECT_EQ(LiveObjects(), before + 3);
  EXPECT_EQ(FakeCalls("clReleaseKernel"), kernelReleases + 2) << "created and retained once";
  // Two for the replaced buffer, whose entry counts its creation and its retain, and one for the
  // second run's own buffer under 0.
  EXPECT_EQ(FakeCalls("clReleaseMemObject"), memReleases + 2 + 1) << "created and retained; and the unnamed one";
  // "None" is the answer for a handle without a stored name, whereas the new kernel has its name
  // again below.
  EXPECT_EQ(global.GetKernelName(first), "None") << "forgotten with the kernel";
  EXPECT_EQ(global.GetProgramBuildOption(firstProgram), "None");
  EXPECT_EQ(global.GetKernelName(Live<cl_kernel>(kKernel)), "add");

  // Fetched before the release, because the entry cannot be relied on to give the handle
  // afterwards.
  const cl_kernel last = Live<cl_kernel>(kKernel);
  VQ::ReleaseReplayObjects(m_kContext);
  EXPECT_EQ(LiveObjects(), before);
  EXPECT_EQ(global.GetKernelName(last), "None");
  EXPECT_EQ(Live<cl_context>(kCtx), ms_context) << "what the replay does not hold stays";
}

// The kernel's count goes 1, 2, 1, 0 within one run, and the buffer and the program are released
// once each. Nothing is left over, so neither the next run nor the final cleanup may release
// anything more.
TEST_F(Ownership, WhatARecordedReleaseGaveBackIsNotGivenBackAgain) {
  Recording recording;
  AddBuffer(recording, kMem);
  AddKernel(recording);
  recording.Add<VQ::CCLRetainKernel>(H<cl_kernel>(kKernel));
  recording.Add<VQ::CCLReleaseKernel>(H<cl_kernel>(kKernel));
  recording.Add<VQ::CCLReleaseKernel>(H<cl_kernel>(kKernel));
  recording.Add<VQ::CCLReleaseMemObject>(H<cl_mem>(kMem));
  recording.Add<VQ::CCLReleaseProgram>(ms_program);

  const int before = LiveObjects();
  ASSERT_EQ(Run(recording), 0);
  EXPECT_EQ(LiveObjects(), before);
  // Taken after the first run: a second release of its objects would push the counts above the
  // recorded releases of the second run.
  const int kernelReleases = FakeCalls("clReleaseKernel"), memReleases = FakeCalls("clReleaseMemObject"),
            programReleases = FakeCalls("clReleaseProgram");
  ASSERT_EQ(Run(recording), 0);
  VQ::ReleaseReplayObjects(m_kContext);
  EXPECT_EQ(FakeCalls("clReleaseKernel"), kernelReleases + 2) << "only the recorded releases of the second run";
  EXPECT_EQ(FakeCalls("clReleaseMemObject"), memReleases + 1);
  EXPECT_EQ(FakeCalls("clReleaseProgram"), programReleases + 1);
  EXPECT_EQ(LiveObjects(), before);
}

// A context and a queue of the replay's own, with a read left running on
// the queue: the context's deletion finishes the queue first.
TEST_F(Ownership, DeletingTheContextFinishesItsQueuesAndGivesBackAll) {
  Recording recording;
  recording.Add<VQ::CCLCreateContext>(static_cast<const cl_context_properties*>(nullptr), cl_uint{1}, &ms_device,
                                      H<cl_context>(kOwnContext));
  recording.Add<VQ::CCLCreateCommandQueue>(H<cl_context>(kOwnContext), ms_device, cl_command_queue_properties{0},
                                           H<cl_command_queue>(kOwnQueue));
  recording.Add<VQ::CCLCreateBuffer>(H<cl_context>(kOwnContext), cl_mem_flags{CL_MEM_READ_WRITE}, size_t{256},
                                     H<void*>(0), H<cl_mem>(kMem));
  // Recorded as non-blocking, so the replay may return while the read is still writing to its host
  // address.
  recording.Add<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(kOwnQueue), H<cl_mem>(kMem), cl_bool{CL_FALSE}, size_t{0},
                                          size_t{256}, H<void*>(0x900000), cl_uint{0},
                                          static_cast<const cl_event*>(nullptr), H<cl_event>(0xe1));

  // Allocated with new because DeleteReplayContext deletes the context along with what it holds.
  auto* context = new VQ::CContextLocal();
  std::vector<uint8_t> host(256);
  // The recorded address is bound to 256 bytes, the size of the read. The vector outlives the
  // deletion of the context, as the pending read needs.
  VQBufMap_Set(context->GetBufMap(), H<void*>(0x900000), host.data(), host.size());
  const int before = LiveObjects();
  ASSERT_EQ(recording.Program()->Run(VQ_PROGRAM_ANY, context), 0);
  EXPECT_EQ(LiveObjects(), before + 4) << "context, queue, buffer and the read's event";
  const int finishes = FakeCalls("clFinish");
  VQ::DeleteReplayContext(context);
  // One queue of the replay's own means exactly one clFinish.
  EXPECT_EQ(FakeCalls("clFinish"), finishes + 1);
  EXPECT_EQ(LiveObjects(), before);
  // A null context is accepted.
  VQ::DeleteReplayContext(nullptr);
}

TEST_F(Ownership, SvmAllocationsAreFreedOnceAndOnlyTheReplaysOwn) {
  Recording recording;
  // Both runs allocate for the recorded address 0x700000; the second has to free the first
  // allocation when it takes over the entry.
  recording.Add<VQ::CCLSVMAlloc>(H<cl_context>(kCtx), cl_svm_mem_flags{CL_MEM_READ_WRITE}, size_t{4096}, cl_uint{0},
                                 H<void*>(0x700000));
  const int before = LiveObjects();
  ASSERT_EQ(Run(recording), 0);
  ASSERT_EQ(Run(recording), 0);
  EXPECT_EQ(LiveObjects(), before + 1) << "the second allocation replaced the first";

  // Host memory bound where the recording frees: not the driver's to free.
  std::vector<uint8_t> host(64);
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x900000), host.data(), host.size());
  // Read after both runs, so the free of the replaced allocation is already included.
  const int frees = FakeCalls("clSVMFree");
  LogCapture log;
  VQ::CCLSVMFree wrong;
  wrong.Record(H<cl_context>(kCtx), H<void*>(0x900000));
  // The recorded address has a binding, but not one made by an SVM allocation, so the command
  // answers that it has no live address and the driver is not called.
  EXPECT_EQ(wrong.Run(VQ_PROGRAM_ANY, &m_kContext), E_TARV_STATUS_NO_LIVE_ADDRESS);
  EXPECT_TRUE(Logged(log, kError, "CCLSVMFree: ptr(0x900000, nullptr) is null"));
  EXPECT_EQ(FakeCalls("clSVMFree"), frees);

  VQ::ReleaseReplayObjects(m_kContext);
  // The surviving allocation is freed, and the bound host memory is not.
  EXPECT_EQ(FakeCalls("clSVMFree"), frees + 1);
  EXPECT_EQ(LiveObjects(), before);
}

}  // namespace
