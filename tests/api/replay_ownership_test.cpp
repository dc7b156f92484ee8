// What a replay makes is the replay's: recorded here on the real driver and
// replayed in a fresh process, a recording that leaves a read running ends
// its work before its handle is gone, and one that never releases what it
// creates leaves no object of the driver and no memory behind it, run after
// run and handle after handle.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "ClDriver.h"
#include "TempFolder.h"

using apitest::ClDriver;
using apitest::Handle;
using apitest::Node;

namespace {

constexpr size_t kCount = 16384;
constexpr size_t kBytes = kCount * sizeof(float);
// Each item runs a long dependent chain, so the read queued behind the
// launch is still waiting when the run returns.
const char* const kSource =
    "__kernel void slow(__global float* a, int n) {\n"
    "  float x = (float)get_global_id(0);\n"
    "  for (int i = 0; i < n; ++i) x = x * 0.999f + 1.0f;\n"
    "  a[get_global_id(0)] = x;\n"
    "}\n";
constexpr cl_int kSlowSteps = 10000;
constexpr int kRuns = 25;
// The first runs of a process grow its heap and the driver's pools; the
// resident bytes are compared from here on, within a tolerance per run (for
// the odd step of the heap or of the driver's threads) well below what a
// run's objects take (about 1 MB here).
constexpr int kWarmRuns = 8;
constexpr long kResidentPerRun = 256 * 1024;
// Under the sanitizers freed memory is held back, so resident bytes say
// nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMeasurable = false;
#else
constexpr bool kResidentMeasurable = true;
#endif

// The objects of one recording, made on the real driver and recorded into
// a node as they were made; the recording itself releases none of them.
struct Recording : apitest::ClObjects {
  explicit Recording(ClDriver& driver) : ClObjects(driver, kSource, "slow", kBytes) {}
  // The creations, the arguments and a launch of steps per item; then the
  // read into the output tensor, blocking or not, and a flush that hands the
  // work to the device, but no wait.
  void Record(Tarv_TreeNode* node, cl_int steps, cl_bool blocking) {
    ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_OUTPUT, 0, host.data(), kBytes), 0);
    ASSERT_NO_FATAL_FAILURE(RecordQueue(node));
    ASSERT_EQ(Tarv_AttachclCreateBuffer(node, context, CL_MEM_READ_WRITE, kBytes, nullptr, buffer), 0);
    ASSERT_NO_FATAL_FAILURE(RecordKernel(node));
    ASSERT_EQ(Tarv_AttachclSetKernelArg(node, kernel, 0, sizeof(cl_mem), &buffer), 0);
    ASSERT_EQ(Tarv_AttachclSetKernelArg(node, kernel, 1, sizeof(steps), &steps), 0);
    size_t global = kCount;
    ASSERT_EQ(Tarv_AttachclEnqueueNDRangeKernel(node, queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr),
              0);
    ASSERT_EQ(
        Tarv_AttachclEnqueueReadBuffer(node, queue, buffer, blocking, 0, kBytes, host.data(), 0, nullptr, nullptr), 0);
    ASSERT_EQ(Tarv_AttachclFlush(node, queue), 0);
  }

  std::vector<float> host = std::vector<float>(kCount);
};

// The objects of every kind the library holds in the counting stand-in
// driver, which the replay halves run on (opened here before the library
// opens it, the same one).
int LiveObjects() {
  static void* driver = dlopen("libPVROCL.so", RTLD_LAZY);
  auto count = driver ? reinterpret_cast<int (*)()>(dlsym(driver, "fake_live_objects")) : nullptr;
  return count ? count() : -1;
}

// Resident bytes of this process.
long ResidentBytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Resident bytes at the start of a stretch of runs, against the end.
class ResidentGrowth {
 public:
  void Note(int run) {
    if (run == 0) m_lStart = ResidentBytes();
    m_lEnd = ResidentBytes();
    m_iRuns = run;
  }
  void Expect(const char* what) const {
    if (!kResidentMeasurable) return;
    EXPECT_LT(m_lEnd - m_lStart, kResidentPerRun * m_iRuns) << "resident bytes grew over the " << what;
  }

 private:
  long m_lStart = 0;
  long m_lEnd = 0;
  int m_iRuns = 0;
};

// Host memory the caller binds and then takes away: made inaccessible, and
// kept so, so that no later mapping takes its place.
class Mapping {
 public:
  Mapping() {
    void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_pMemory = memory == MAP_FAILED ? nullptr : memory;
  }
  ~Mapping() {
    if (m_pMemory) munmap(m_pMemory, kBytes);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  void* Get() const { return m_pMemory; }
  bool Close() { return m_pMemory && mprotect(m_pMemory, kBytes, PROT_NONE) == 0; }

 private:
  void* m_pMemory = nullptr;
};

// One handle with the recording loaded, its program bound to memory.
class Replay {
 public:
  explicit Replay(void* output) {
    EXPECT_EQ(Tarv_LoadByFile(m_kHandle, apitest::HalfRecord().c_str()), 0);
    m_pNode = m_kHandle.At(0);
    EXPECT_EQ(Tarv_SetHostPtr(m_kHandle, m_pNode, E_TARV_HOST_SOURCE_OUTPUT, 0, output), 0);
  }
  int Run() { return Tarv_Run(m_kHandle, VQ_PROGRAM_ANY, m_pNode); }

 private:
  Handle m_kHandle;
  Tarv_TreeNode* m_pNode = nullptr;
};

}  // namespace

class ReplayOwnership : public ::testing::Test {
 protected:
  // Records with steps per item and the read given, and runs half in a
  // fresh process with the extra environment.
  void RecordAndReplay(cl_int steps, cl_bool blocking, const char* half, const std::vector<std::string>& environment) {
    ClDriver cl;
    ASSERT_TRUE(cl.Load()) << "no OpenCL loader";
    Recording recording(cl);
    ASSERT_NO_FATAL_FAILURE(recording.Make());
    TempFolder folder("tarv-ownership");
    const std::string file = folder.File("recording.tarv");
    {
      Handle handle;
      Node node;
      ASSERT_NO_FATAL_FAILURE(recording.Record(node, steps, blocking));
      ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
      ASSERT_EQ(Tarv_SaveToFile(handle, file.c_str()), 0);
    }
    std::vector<std::string> env = environment;
    env.push_back(apitest::kPoclLsan);
    EXPECT_EQ(apitest::RunHalf(std::string("ReplayOwnership.") + half, file, env), 0);
  }
};

// The read is still queued when each run returns; the memory it reads
// into is made inaccessible as soon as the handle is released, and nothing
// may write into it after that.
TEST_F(ReplayOwnership, ReleasedHandleLeavesNoWorkRunning) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  RecordAndReplay(kSlowSteps, CL_FALSE, "UnwaitedReadHalf", {});
}

TEST_F(ReplayOwnership, UnwaitedReadHalf) {
  REPLAY_HALF_ONLY();
  apitest::Log quiet;
  std::vector<Mapping> outputs(10);
  for (Mapping& output : outputs) {
    ASSERT_NE(output.Get(), nullptr);
    {
      Replay replay(output.Get());
      ASSERT_EQ(replay.Run(), 0);
    }
    ASSERT_TRUE(output.Close());
  }
  // Writes that outlived their handles would all have landed by now.
  usleep(1000 * 1000);
}

// A recording that creates a context, a queue, a buffer, a program and a
// kernel and releases none of them.
TEST_F(ReplayOwnership, ObjectsNeverReleasedByTheRecordingDoNotPileUp) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  const std::string drivers = "LD_LIBRARY_PATH=" TARV_COUNTING_DRIVER_DIR;
  RecordAndReplay(1, CL_TRUE, "NeverReleasedHalf", {drivers});
}

TEST_F(ReplayOwnership, NeverReleasedHalf) {
  REPLAY_HALF_ONLY();
  apitest::Log quiet;
  Mapping output;
  ASSERT_NE(output.Get(), nullptr);
  const int before = LiveObjects();
  ASSERT_GE(before, 0) << "not on the counting driver";
  // Runs of one handle: the first makes the objects, the others replace them.
  std::vector<int> live;
  ResidentGrowth resident;
  {
    Replay replay(output.Get());
    for (int run = 0; run < kRuns; ++run) {
      ASSERT_EQ(replay.Run(), 0);
      live.push_back(LiveObjects());
      if (run >= kWarmRuns) resident.Note(run - kWarmRuns);
    }
  }
  EXPECT_GT(live.front(), before);
  EXPECT_EQ(live, std::vector<int>(kRuns, live.front())) << "live objects after each run of one handle";
  EXPECT_EQ(LiveObjects(), before) << "after the handle was released";
  resident.Expect("runs of one handle");

  // Handles made, loaded, run and released one after the other.
  live.clear();
  for (int handle = 0; handle < kRuns; ++handle) {
    {
      Replay replay(output.Get());
      ASSERT_EQ(replay.Run(), 0);
    }
    live.push_back(LiveObjects());
    resident.Note(handle);
  }
  EXPECT_EQ(live, std::vector<int>(kRuns, before)) << "live objects after each released handle";
  resident.Expect("handles");
}
