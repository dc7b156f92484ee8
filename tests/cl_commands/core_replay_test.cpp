// Contexts, queues, reference counts and synchronisation: recorded on the
// real driver here, replayed in a fresh process where every recorded handle
// is foreign, with the live objects checked through the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <vector>

#include "CommandTestSupport.h"
#include "Config.h"
#include "ContextGlobal.h"
#include "ContextLocal.h"
#include "ReplayHarness.h"
#include "Status.h"
#include "cl/CLCreateCommandQueue.h"
#include "cl/CLCreateContext.h"
#include "cl/CLEnqueueMarker.h"
#include "cl/CLEnqueueMarkerWithWaitList.h"
#include "cl/CLFinish.h"
#include "cl/CLFlush.h"
#include "cl/CLRefCount.h"
#include "cl/CLWaitForEvents.h"

namespace {

// A completed event's count once the driver has dropped its own hold on it,
// which it does on a thread of its own: waits (up to 5 s) until no more than
// the holds the test knows of are left.
cl_uint SettledRefCount(cl_event event, cl_uint known) {
  // The wait is bounded so that a hold that never goes away shows up as a wrong count in the
  // caller's check instead of a hung test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (cmdtest::RefCount(event) > known && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Queried afresh after the loop: on timeout the caller gets the count that is still too high,
  // not the number it asked for.
  return cmdtest::RefCount(event);
}

using cmdtest::As;
using cmdtest::Count;
using cmdtest::kAllLevels;
using cmdtest::LiveOf;
using cmdtest::MapCount;
using cmdtest::RefCount;
using VQ::CContextLocal;
using VQ::CObject;
using VQ::CPointer;

const char kSource[] = "kernel void noop(global int* a) { a[get_global_id(0)] = 1; }";

// The real objects of the recording process.
struct Recording {
  // Each handle starts as null so that the destructor can tell what Create got to before a failed
  // assertion made it return early.
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_command_queue plainQueue = nullptr;
  cl_mem mem = nullptr;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  cl_event first = nullptr;
  cl_event second = nullptr;

  // A void function and not a constructor, because a fatal gtest assertion returns from the
  // function it stands in. The caller has to wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  void Create() {
    ASSERT_EQ(VQ::clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    ASSERT_EQ(VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr), CL_SUCCESS);
    // Any start value other than CL_SUCCESS will do: a call that fails to write the error code
    // then cannot pass for a successful one.
    cl_int error = 1;
    const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0};
    context = VQ::clCreateContext(props, 1, &device, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    queue = VQ::clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &error);
    plainQueue = VQ::clCreateCommandQueue(context, device, 0, &error);
    mem = VQ::clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    const char* sources[] = {kSource};
    program = VQ::clCreateProgramWithSource(context, 1, sources, nullptr, &error);
    ASSERT_EQ(VQ::clBuildProgram(program, 1, &device, "", nullptr, nullptr), CL_SUCCESS);
    kernel = VQ::clCreateKernel(program, "noop", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(VQ::clEnqueueMarker(queue, &first), CL_SUCCESS);
    // The first marker's event is the wait list of the second, which gives the recording a
    // dependency between two events that the replay has to translate.
    ASSERT_EQ(VQ::clEnqueueMarkerWithWaitList(queue, 1, &first, &second), CL_SUCCESS);
    // Both markers are complete after this, so their events can be released in the destructor with
    // nothing pending on the queue.
    ASSERT_EQ(VQ::clFinish(queue), CL_SUCCESS);
  }
  // Releases dependants before what they were made from: events, kernel, program, buffer and
  // queues, with the context last. Handles that were never created are skipped.
  ~Recording() {
    if (first) VQ::clReleaseEvent(first);
    if (second) VQ::clReleaseEvent(second);
    if (kernel) VQ::clReleaseKernel(kernel);
    if (program) VQ::clReleaseProgram(program);
    if (mem) VQ::clReleaseMemObject(mem);
    if (plainQueue) VQ::clReleaseCommandQueue(plainQueue);
    if (queue) VQ::clReleaseCommandQueue(queue);
    if (context) VQ::clReleaseContext(context);
  }
};

// The arguments are taken by value, so an array such as the property list arrives as a pointer.
// The result is a bare pointer; the recording test puts it into a CPointer, which keeps it for as
// long as the commands are needed.
template <class C, class... Args>
CObject* Make(Args... args) {
  C* command = new C();
  command->Record(args...);
  return command;
}

// The order of the recorded commands, which the replay half walks.
enum Step {
  // The values double as indices into the command vector, on the recording side and again after
  // loading. A new step needs its slot filled in RecordAll, or that slot stays null.
  kCreateContext,
  kCreateQueue,
  kCreatePlainQueue,
  kRetainContext,
  kReleaseContext,
  kRetainQueue,
  kReleaseQueue,
  kRetainMem,
  kReleaseMem,
  // Two releases against one retain, so the second one takes the count from 1 to nothing and the
  // entry goes away. The event pair below has the same shape.
  kReleaseMemAgain,
  kRetainProgram,
  kReleaseProgram,
  kRetainKernel,
  kReleaseKernel,
  kMarker,
  kRetainEvent,
  kMarkerWithWaitList,
  kWaitForEvents,
  kFlush,
  kFinish,
  kReleaseEvent,
  kReleaseEventAgain,
  kReleaseSecondEvent,
  kMarkerWithoutEvent,
  kReleaseNothing,
  // Sizes the vector in RecordAll, 25 slots here, and is what the replay half compares the loaded
  // list against before it indexes by step.
  kStepCount
};

// The driver calls were already made by Recording::Create; this builds the matching commands from
// the handles those calls returned. The buffer, program and kernel get no creating command, so the
// replay half has to enter live ones itself before it runs their retains and releases.
std::vector<CObject*> RecordAll(const Recording& r) {
  std::vector<CObject*> commands(kStepCount);
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(r.platform), 0};
  commands[kCreateContext] = Make<VQ::CCLCreateContext>(props, 1u, &r.device, r.context);
  commands[kCreateQueue] = Make<VQ::CCLCreateCommandQueue>(
      r.context, r.device, cl_command_queue_properties{CL_QUEUE_PROFILING_ENABLE}, r.queue);
  commands[kCreatePlainQueue] =
      Make<VQ::CCLCreateCommandQueue>(r.context, r.device, cl_command_queue_properties{0}, r.plainQueue);
  commands[kRetainContext] = Make<VQ::CCLRetainContext>(r.context);
  commands[kReleaseContext] = Make<VQ::CCLReleaseContext>(r.context);
  commands[kRetainQueue] = Make<VQ::CCLRetainCommandQueue>(r.queue);
  commands[kReleaseQueue] = Make<VQ::CCLReleaseCommandQueue>(r.queue);
  commands[kRetainMem] = Make<VQ::CCLRetainMemObject>(r.mem);
  commands[kReleaseMem] = Make<VQ::CCLReleaseMemObject>(r.mem);
  commands[kReleaseMemAgain] = Make<VQ::CCLReleaseMemObject>(r.mem);
  commands[kRetainProgram] = Make<VQ::CCLRetainProgram>(r.program);
  commands[kReleaseProgram] = Make<VQ::CCLReleaseProgram>(r.program);
  commands[kRetainKernel] = Make<VQ::CCLRetainKernel>(r.kernel);
  commands[kReleaseKernel] = Make<VQ::CCLReleaseKernel>(r.kernel);
  commands[kMarker] = Make<VQ::CCLEnqueueMarker>(r.queue, r.first);
  commands[kRetainEvent] = Make<VQ::CCLRetainEvent>(r.first);
  commands[kMarkerWithWaitList] = Make<VQ::CCLEnqueueMarkerWithWaitList>(r.queue, 1u, &r.first, r.second);
  // The wait names both events in the order they were made. On replay each of them needs a live
  // counterpart, so both markers have to run before it.
  const cl_event both[] = {r.first, r.second};
  commands[kWaitForEvents] = Make<VQ::CCLWaitForEvents>(2u, both);
  commands[kFlush] = Make<VQ::CCLFlush>(r.queue);
  commands[kFinish] = Make<VQ::CCLFinish>(r.queue);
  commands[kReleaseEvent] = Make<VQ::CCLReleaseEvent>(r.first);
  commands[kReleaseEventAgain] = Make<VQ::CCLReleaseEvent>(r.first);
  commands[kReleaseSecondEvent] = Make<VQ::CCLReleaseEvent>(r.second);
  // The typed null stands for a caller that did not ask for an event.
  commands[kMarkerWithoutEvent] = Make<VQ::CCLEnqueueMarker>(r.queue, static_cast<cl_event>(nullptr));
  // A null handle can have no live counterpart, so the replay must answer this step with a status
  // and not with a driver call.
  commands[kReleaseNothing] = Make<VQ::CCLReleaseKernel>(static_cast<cl_kernel>(nullptr));
  return commands;
}

TEST(CoreCommands, RecordHereReplayInAFreshProcess) {
  Recording recording;
  ASSERT_NO_FATAL_FAILURE(recording.Create());
  std::vector<CObject*> commands = RecordAll(recording);
  std::vector<CPointer<CObject>> held(commands.begin(), commands.end());
  TempFolder folder;
  std::string path = folder.File("core.tarv");
  ASSERT_TRUE(cmdtest::SaveCommands(commands, path));
  EXPECT_EQ(cmdtest::RunReplayProcess("CoreReplay*", path), 0);
}

// The memory-object pair keeps the recording's own map of memory objects.
TEST(CoreCommands, RecordingKeepsTheRecordedMemoryCounts) {
  // A made-up value that serves as a map key and names no real buffer.
  cl_mem mem = reinterpret_cast<cl_mem>(uintptr_t{0x5150});
  auto count = [&] {
    return VQ::CContextGlobal::GetInstance().UseResMap([&](VQ::CResourceMap& map) { return MapCount(map, mem); });
  };
  // The entry starts at a count of 1, so the steps below read 2 after the retain, 1 after the
  // first release and 0 once the second release has erased it.
  VQ::CContextGlobal::GetInstance().UseResMap([&](VQ::CResourceMap& map) { VQResMap_Set(map, mem, mem, 0); });
  VQ::CCLRetainMemObject retain;
  VQ::CCLReleaseMemObject release;
  retain.Record(mem);
  EXPECT_EQ(count(), 2u);
  release.Record(mem);
  EXPECT_EQ(count(), 1u);
  release.Record(mem);
  EXPECT_EQ(count(), 0u);
  // A handle without an entry gets none.
  retain.Record(mem);
  EXPECT_EQ(count(), 0u);
}

// ---- the replay half ------------------------------------------------------

class CoreReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the load: the record path belongs to a run started by the recording half.
    // CoreReplayLive relies on IsSkipped to learn that this ended the setup.
    REPLAY_HALF_ONLY();
    m_commands = cmdtest::LoadCommands(cmdtest::ReplayRecordPath());
    // The helpers below index by step without a bounds check, so a short record has to stop the
    // test here.
    ASSERT_EQ(m_commands.size(), static_cast<size_t>(kStepCount));
  }
  // The switch sits in a process-wide object. Clearing it here keeps a test that stops between
  // setting and clearing it from changing how later tests create their queues.
  void TearDown() override { VQ::CConfig::GetInstance().m_bProfileCL = false; }

  // Runs one loaded command against this test's context and hands back its status, 0 for success.
  // A step finds just the live handles that earlier steps or EnterLive have put into the map, so
  // the order of the calls matters.
  int Run(Step step) { return As<VQ::CCommand>(m_commands[step])->Run(VQ_PROGRAM_EXECUTE, &m_context); }
  template <class C>
  C* At(Step step) {
    return As<C>(m_commands[step]);
  }
  // A live object made here stands for what a creating command would enter.
  template <class T>
  void EnterLive(T recorded, T live) {
    // Enters the pair with a count of 1, as a creating command would, so a retain replayed after
    // it reads 2.
    VQResMap_Set(m_context.m_kResMap, recorded, live, 0);
  }

  std::vector<CPointer<CObject>> m_commands;
  // gtest makes a new fixture for each test, so the map starts without entries from other tests.
  CContextLocal m_context;
};

TEST_F(CoreReplay, EveryCommandReplaysOnLiveObjects) {
  auto* createContext = At<VQ::CCLCreateContext>(kCreateContext);
  ASSERT_NE(createContext, nullptr);
  cl_context recordedContext = createContext->GetContext();
  ASSERT_EQ(Run(kCreateContext), 0);
  cl_context context = LiveOf(m_context, recordedContext);
  ASSERT_NE(context, nullptr);
  EXPECT_NE(context, recordedContext);
  // Checked before the queues exist, as they add references to the context.
  EXPECT_EQ(RefCount(context), 1u);
  // The recorded device maps to the live device of the same name.
  cl_device_id recordedDevice = createContext->GetDeviceIds().begin()->second;
  cl_device_id device = LiveOf(m_context, recordedDevice);
  ASSERT_NE(device, nullptr);
  // The recorded platform value became the live platform.
  cl_platform_id platform = nullptr;
  ASSERT_EQ(VQ::clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
  // Index 0 is the CL_CONTEXT_PLATFORM key and index 1 its value. The replay rewrites the list
  // inside the command, which is why it is read after the run.
  EXPECT_EQ(createContext->GetProperties()[1], reinterpret_cast<cl_context_properties>(platform));

  // On for the two queue creations alone. The plain queue was recorded with properties 0, so a
  // profiling bit on the live one can have come from nowhere but this switch.
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  ASSERT_EQ(Run(kCreateQueue), 0);
  ASSERT_EQ(Run(kCreatePlainQueue), 0);
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  cl_command_queue queue = LiveOf(m_context, At<VQ::CCLCreateCommandQueue>(kCreateQueue)->GetCommandQueue());
  cl_command_queue plain = LiveOf(m_context, At<VQ::CCLCreateCommandQueue>(kCreatePlainQueue)->GetCommandQueue());
  ASSERT_NE(queue, nullptr);
  ASSERT_NE(plain, nullptr);
  cl_command_queue_properties properties = 0;
  ASSERT_EQ(VQ::clGetCommandQueueInfo(plain, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr),
            CL_SUCCESS);
  EXPECT_EQ(properties, cl_command_queue_properties{CL_QUEUE_PROFILING_ENABLE}) << "profiling switch adds the bit";

  // The queues hold references of their own.
  cl_uint held = RefCount(context);
  ASSERT_EQ(Run(kRetainContext), 0);
  EXPECT_EQ(RefCount(context), held + 1);
  EXPECT_EQ(MapCount(m_context, recordedContext), 2u);
  ASSERT_EQ(Run(kReleaseContext), 0);
  EXPECT_EQ(RefCount(context), held);
  EXPECT_EQ(MapCount(m_context, recordedContext), 1u);

  cl_command_queue recordedQueue = At<VQ::CCLRetainCommandQueue>(kRetainQueue)->GetHandle();
  ASSERT_EQ(Run(kRetainQueue), 0);
  EXPECT_EQ(RefCount(queue), 2u);
  ASSERT_EQ(Run(kReleaseQueue), 0);
  EXPECT_EQ(RefCount(queue), 1u);
  EXPECT_EQ(MapCount(m_context, recordedQueue), 1u);

  // Created, retained once, released twice: 1, 2, 1, erased.
  cl_int error = 1;
  cl_mem mem = VQ::clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  cl_mem recordedMem = At<VQ::CCLRetainMemObject>(kRetainMem)->GetHandle();
  EnterLive(recordedMem, mem);
  ASSERT_EQ(Run(kRetainMem), 0);
  EXPECT_EQ(RefCount(mem), 2u);
  EXPECT_EQ(MapCount(m_context, recordedMem), 2u);
  ASSERT_EQ(Run(kReleaseMem), 0);
  EXPECT_EQ(RefCount(mem), 1u);
  EXPECT_EQ(MapCount(m_context, recordedMem), 1u);
  ASSERT_EQ(Run(kReleaseMemAgain), 0);
  // The driver's count is not read here, because the last release may have freed the buffer. The
  // map has to show that the entry is gone.
  EXPECT_EQ(MapCount(m_context, recordedMem), 0u);
  {
    LogCapture log(kAllLevels);
    // With the entry erased, the same retain that worked above finds no live object and must say
    // so instead of calling the driver.
    EXPECT_EQ(Run(kRetainMem), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_EQ(Count(log, "CCLRetainMemObject: mem is null", 6), 1);
  }

  const char* sources[] = {kSource};
  cl_program program = VQ::clCreateProgramWithSource(context, 1, sources, nullptr, &error);
  ASSERT_EQ(VQ::clBuildProgram(program, 1, &device, "", nullptr, nullptr), CL_SUCCESS);
  cl_kernel kernel = VQ::clCreateKernel(program, "noop", &error);
  ASSERT_EQ(error, CL_SUCCESS);
  EnterLive(At<VQ::CCLRetainProgram>(kRetainProgram)->GetHandle(), program);
  EnterLive(At<VQ::CCLRetainKernel>(kRetainKernel)->GetHandle(), kernel);
  ASSERT_EQ(Run(kRetainProgram), 0);
  // One reference from the creation, one from the kernel and one from the replayed retain; the
  // release below brings it back to 2.
  EXPECT_EQ(RefCount(program), 3u) << "the kernel holds one";
  ASSERT_EQ(Run(kReleaseProgram), 0);
  EXPECT_EQ(RefCount(program), 2u);
  ASSERT_EQ(Run(kRetainKernel), 0);
  EXPECT_EQ(RefCount(kernel), 2u);
  ASSERT_EQ(Run(kReleaseKernel), 0);
  EXPECT_EQ(RefCount(kernel), 1u);

  // Events: the marker enters its event, the retain and releases count it.
  cl_event recordedFirst = At<VQ::CCLEnqueueMarker>(kMarker)->GetEvent();
  cl_event recordedSecond = At<VQ::CCLEnqueueMarkerWithWaitList>(kMarkerWithWaitList)->GetEvent();
  ASSERT_EQ(Run(kMarker), 0);
  cl_event first = LiveOf(m_context, recordedFirst);
  ASSERT_NE(first, nullptr);
  // The driver holds the event of a command until it completes, and drops
  // that hold on a thread of its own: wait until only the replay's is left.
  ASSERT_EQ(VQ::clFinish(queue), CL_SUCCESS);
  // One known hold: the reference the replayed marker entered in the map.
  cl_uint own = SettledRefCount(first, 1);
  EXPECT_EQ(own, 1u);
  ASSERT_EQ(Run(kRetainEvent), 0);
  EXPECT_EQ(RefCount(first), own + 1);
  EXPECT_EQ(MapCount(m_context, recordedFirst), 2u);
  // Needs the first event live, so it has to run after the marker and before the two releases that
  // erase that event's entry.
  ASSERT_EQ(Run(kMarkerWithWaitList), 0);
  cl_event second = LiveOf(m_context, recordedSecond);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Run(kWaitForEvents), 0);
  ASSERT_EQ(Run(kFlush), 0);
  ASSERT_EQ(Run(kFinish), 0);
  // The entry stands at 2, from the marker and the retain, so it takes two releases to erase it.
  // The second event was never retained and goes with one.
  ASSERT_EQ(Run(kReleaseEvent), 0);
  EXPECT_EQ(MapCount(m_context, recordedFirst), 1u);
  ASSERT_EQ(Run(kReleaseEventAgain), 0);
  EXPECT_EQ(MapCount(m_context, recordedFirst), 0u);
  ASSERT_EQ(Run(kReleaseSecondEvent), 0);
  EXPECT_EQ(MapCount(m_context, recordedSecond), 0u);

  // A marker recorded without an event enters nothing.
  size_t entries = m_context.m_kResMap.m_kMap.size();
  ASSERT_EQ(Run(kMarkerWithoutEvent), 0);
  EXPECT_EQ(m_context.m_kResMap.m_kMap.size(), entries);
  {
    LogCapture log(kAllLevels);
    EXPECT_EQ(Run(kReleaseNothing), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_EQ(Count(log, "CCLReleaseKernel: kernel is null", 6), 1);
  }

  // The map still has entries for these objects, each with one reference left from its creation.
  // The test drops those by hand, after the queue has nothing pending, dependants first.
  ASSERT_EQ(VQ::clFinish(queue), CL_SUCCESS);
  VQ::clReleaseKernel(kernel);
  VQ::clReleaseProgram(program);
  VQ::clReleaseCommandQueue(plain);
  VQ::clReleaseCommandQueue(queue);
  VQ::clReleaseContext(context);
}

TEST_F(CoreReplay, LoadLogsFactoryThenLoadFromTheClassFile) {
  // Started before the second load so that it sees its log lines; the load in SetUp happened
  // earlier and is not captured.
  LogCapture log(kAllLevels);
  std::vector<CPointer<CObject>> again = cmdtest::LoadCommands(cmdtest::ReplayRecordPath());
  ASSERT_EQ(again.size(), static_cast<size_t>(kStepCount));
  std::vector<std::string> lines = log.Matching("");
  auto at = [&](const std::string& part) {
    // Gives the index of the first line that contains the text, or -1 when there is none, so
    // indices can be compared as an order in the log.
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  long factory = at("[Factory]CLFinish.cpp:");
  long load = at("[Load]CLFinish.cpp:");
  EXPECT_GE(factory, 0);
  // Covers a missing load line too: its -1 cannot be greater than a factory index of 0 or more.
  EXPECT_GT(load, factory);
  EXPECT_GE(at("[Factory]CLRetainEvent.cpp:"), 0);
  LogCapture runLog(kAllLevels);
  // Nothing was created in this test, so the queue has no live counterpart. The run is still
  // logged before it is refused, which the next two checks rely on.
  EXPECT_EQ(As<VQ::CCommand>(again[kFinish])->Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(runLog, "[Run]CLFinish.cpp:", 2), 1);
  EXPECT_EQ(Count(runLog, "CCLFinish: commandQueue is null", 6), 1);
}

TEST_F(CoreReplay, RunWithoutReplayContextIsRefused) {
  LogCapture log(kAllLevels);
  // One step each from creation, queue synchronisation, reference counting and event waiting,
  // since each command class has to refuse a missing context itself.
  for (Step step : {kCreateContext, kFinish, kReleaseMem, kWaitForEvents})
    EXPECT_EQ(As<VQ::CCommand>(m_commands[step])->Run(), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Count(log, "CCLReleaseMemObject: no replay context", 6), 1);
}

// Starts each test with a live context and the profiling queue already in the map, so queue
// commands can be run without replaying the whole sequence.
class CoreReplayLive : public CoreReplay {
 protected:
  void SetUp() override {
    CoreReplay::SetUp();
    // A skip in the base class returns from that function alone. Without this check the setup
    // would go on to index a command list that was never loaded.
    if (IsSkipped()) return;
    ASSERT_EQ(Run(kCreateContext), 0);
    ASSERT_EQ(Run(kCreateQueue), 0);
    m_live = LiveOf(m_context, At<VQ::CCLCreateContext>(kCreateContext)->GetContext());
    m_queue = LiveOf(m_context, At<VQ::CCLCreateCommandQueue>(kCreateQueue)->GetCommandQueue());
    ASSERT_NE(m_queue, nullptr);
  }
  void TearDown() override {
    // gtest calls TearDown after a skipped or failed SetUp as well, when there may be no queue
    // yet.
    if (m_queue) VQ::clFinish(m_queue);
    CoreReplay::TearDown();
  }
  cl_context m_live = nullptr;
  cl_command_queue m_queue = nullptr;
};

// Replaying a marker again enters its new event and releases the one it
// replaces.
TEST_F(CoreReplayLive, MarkerRunTwiceReleasesTheReplacedEvent) {
  cl_event recorded = At<VQ::CCLEnqueueMarker>(kMarker)->GetEvent();
  ASSERT_EQ(Run(kMarker), 0);
  cl_event first = LiveOf(m_context, recorded);
  // The test's own hold keeps the event alive after the replay drops it, so that its count can
  // still be read.
  ASSERT_EQ(VQ::clRetainEvent(first), CL_SUCCESS);
  ASSERT_EQ(VQ::clFinish(m_queue), CL_SUCCESS);
  // Two known holds here: the map's and the one just taken.
  cl_uint before = SettledRefCount(first, 2);
  ASSERT_EQ(Run(kMarker), 0);
  cl_event second = LiveOf(m_context, recorded);
  EXPECT_NE(second, first);
  EXPECT_EQ(RefCount(first), before - 1) << "the replaced event was released";
  // The new event starts again at 1; running the marker twice does not add up to 2 as a retain
  // would.
  EXPECT_EQ(MapCount(m_context, recorded), 1u);
  VQ::clReleaseEvent(first);
}

// The plain marker always asks for an event; one the recording did not
// have is released at once. The driver's events hold their queue, so a
// leaked event would show in the queue's count.
TEST_F(CoreReplayLive, MarkerWithoutRecordedEventLeaksNoEvent) {
  // Pending commands would hold references to the queue, so the baseline is read after they are
  // done.
  ASSERT_EQ(VQ::clFinish(m_queue), CL_SUCCESS);
  cl_uint before = RefCount(m_queue);
  // Three runs make a leak plain: if each left its event behind, the count would end above the
  // baseline for good.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run(kMarkerWithoutEvent), 0);
  ASSERT_EQ(VQ::clFinish(m_queue), CL_SUCCESS);
  // The driver frees a released event's hold on its queue on a thread of its
  // own, soon after the event completes: wait for it (a leaked event never
  // gives it back).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (RefCount(m_queue) != before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(RefCount(m_queue), before);
}

// An event of the wait list that has no live counterpart reaches the
// driver as a null element, which it refuses.
TEST_F(CoreReplayLive, WaitListElementWithoutLiveEventIsPassedAsNull) {
  LogCapture log(kAllLevels);
  // The queue is live, so the command gets as far as the driver and the status is the one for a
  // failed call, not the one for a missing handle. The plain marker was not run, which leaves the
  // first event without an entry.
  EXPECT_EQ(Run(kMarkerWithWaitList), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Count(log, "CCLEnqueueMarkerWithWaitList: clEnqueueMarkerWithWaitList is fail(", 6), 1);
  // A failed call must not enter an event for the recorded handle.
  EXPECT_EQ(MapCount(m_context, At<VQ::CCLEnqueueMarkerWithWaitList>(kMarkerWithWaitList)->GetEvent()), 0u);
  EXPECT_EQ(Run(kWaitForEvents), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Count(log, "CCLWaitForEvents: clWaitForEvents is fail(", 6), 1);
}

TEST_F(CoreReplayLive, EmptyWaitListsReachTheDriverAsNone) {
  VQ::CCLEnqueueMarkerWithWaitList marker;
  cl_command_queue recordedQueue = At<VQ::CCLCreateCommandQueue>(kCreateQueue)->GetCommandQueue();
  marker.Record(recordedQueue, 0, nullptr, nullptr);
  // The driver takes a marker with no wait list, so this one succeeds, whereas a wait for no
  // events is an error, CL_INVALID_VALUE (-30), which the log line below has to carry.
  EXPECT_EQ(marker.Run(VQ_PROGRAM_EXECUTE, &m_context), 0);
  VQ::CCLWaitForEvents wait;
  wait.Record(0, nullptr);
  LogCapture log(kAllLevels);
  EXPECT_EQ(wait.Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Count(log, "CCLWaitForEvents: clWaitForEvents is fail(-30)", 6), 1);
}

// External memory without a live object: the release warns and keeps the
// entry; the retain answers 20 like for any missing handle; an entry with
// no live object and another tag is missing for the release too.
TEST_F(CoreReplayLive, ReleaseOfExternalMemoryWithoutLiveObjectWarns) {
  cl_mem recorded = At<VQ::CCLReleaseMemObject>(kReleaseMem)->GetHandle();
  // The last argument is the entry's tag: 1 marks external memory, and a live object of null under
  // it is accepted by the release.
  VQResMap_Set(m_context.m_kResMap, recorded, static_cast<cl_mem>(nullptr), 1);
  {
    LogCapture log(kAllLevels);
    EXPECT_EQ(Run(kReleaseMem), 0);
    EXPECT_EQ(Count(log, "CCLReleaseMemObject: external clMem(", 5), 1);
    EXPECT_EQ(MapCount(m_context, recorded), 1u);
    EXPECT_EQ(Run(kRetainMem), E_TARV_STATUS_NO_LIVE_HANDLE);
  }
  // Replaces the entry with one that differs in its tag alone, so the change of status below is
  // due to the tag.
  VQResMap_Set(m_context.m_kResMap, recorded, static_cast<cl_mem>(nullptr), 0);
  LogCapture log(kAllLevels);
  EXPECT_EQ(Run(kReleaseMem), E_TARV_STATUS_NO_LIVE_HANDLE);
  char expected[96];
  // How %p looks depends on the C library, so the expected text is formatted here and not written
  // out.
  std::snprintf(expected, sizeof(expected), "CCLReleaseMemObject: clMem(%p, 0x0) is null",
                static_cast<void*>(recorded));
  EXPECT_EQ(Count(log, expected, 6), 1);
}

// A queue recorded as none is still created, and released at once: the
// context it would hold stays at one reference.
TEST_F(CoreReplayLive, CreationRecordedAsNoneIsReleasedAtOnce) {
  auto* recordedQueue = At<VQ::CCLCreateCommandQueue>(kCreateQueue);
  VQ::CCLCreateCommandQueue queue;
  // Context and device are the recorded ones, so both resolve to live objects; the queue handle
  // alone is null.
  queue.Record(recordedQueue->GetContext(), recordedQueue->GetDevice(), 0, nullptr);
  size_t entries = m_context.m_kResMap.m_kMap.size();
  cl_uint before = RefCount(m_live);
  EXPECT_EQ(queue.Run(VQ_PROGRAM_EXECUTE, &m_context), 0);
  EXPECT_EQ(m_context.m_kResMap.m_kMap.size(), entries);
  EXPECT_EQ(RefCount(m_live), before);
}

// Extra properties take the place of the recorded list's terminator.
TEST_F(CoreReplay, ExtraPropertiesFollowTheRecordedOnes) {
  // The list brings its own terminator, which counts as one of its 3 elements. The recorded list
  // is key, value and 0; its 0 is dropped and 2 + 3 gives the total of 5 in the log.
  const int64_t extra[] = {CL_CONTEXT_INTEROP_USER_SYNC, CL_FALSE, 0};
  m_context.SetCLContextExtendedProp(extra, 3);
  LogCapture log(kAllLevels);
  ASSERT_EQ(Run(kCreateContext), 0);
  EXPECT_EQ(Count(log, "CCLCreateContext: add 3 extended properties, total size 5", 3), 1);
  EXPECT_EQ(Count(log, "CCLCreateContext: context(", 4), 1);
  cl_context context = LiveOf(m_context, At<VQ::CCLCreateContext>(kCreateContext)->GetContext());
  std::vector<cl_context_properties> used(16);
  size_t bytes = 0;
  ASSERT_EQ(VQ::clGetContextInfo(context, CL_CONTEXT_PROPERTIES, used.size() * sizeof(used[0]), used.data(), &bytes),
            CL_SUCCESS);
  // Cuts the buffer of 16 down to what the driver wrote, so the size check below guards the
  // indexing that follows it.
  used.resize(bytes / sizeof(used[0]));
  cl_platform_id platform = nullptr;
  ASSERT_EQ(VQ::clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
  ASSERT_GE(used.size(), 5u);
  EXPECT_EQ(used[0], CL_CONTEXT_PLATFORM);
  EXPECT_EQ(used[1], reinterpret_cast<cl_context_properties>(platform));
  EXPECT_EQ(used[2], CL_CONTEXT_INTEROP_USER_SYNC);
  VQ::clReleaseContext(context);
}

TEST_F(CoreReplay, QueueOnAnUnknownDeviceFailsBeforeTheContextIsLooked) {
  LogCapture log(kAllLevels);
  // The context was not replayed, and that step is what enters both the context and its devices.
  // Both lookups would fail, so the one message that appears shows which is done first.
  EXPECT_EQ(Run(kCreateQueue), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLCreateCommandQueue: deviceId is null", 6), 1);
  EXPECT_EQ(Count(log, "CCLCreateCommandQueue: context is null"), 0);
  // These three need a queue, and none was created, so each has to stop at that lookup.
  for (Step step : {kFinish, kFlush, kMarker}) EXPECT_EQ(Run(step), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLFlush: commandQueue is null", 6), 1);
  EXPECT_EQ(Count(log, "CCLEnqueueMarker: commandQueue is null", 6), 1);
}

}  // namespace
