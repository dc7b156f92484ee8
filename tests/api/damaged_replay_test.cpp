// Recordings that name an object where another kind belongs, hand a kernel
// a memory object that has no live counterpart, or ask for work beyond what
// the device can take: recorded here on the real driver, replayed in a fresh
// process, which must answer before the driver sees them, and live on.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "ClDriver.h"
#include "TempFolder.h"

using apitest::ClDriver;
using apitest::Handle;
using apitest::Log;
using apitest::Node;

// Exported beside the public header: the one road to record a memory import.
extern "C" int VQProgram_AttachCLImportMemory(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags,
                                              const cl_import_properties_arm* properties, void* memory, size_t size,
                                              cl_mem mem);

namespace {

constexpr size_t kCount = 64;
constexpr size_t kBytes = kCount * sizeof(int);
const char* const kSource =
    "__kernel void fill(__global int* a) { a[get_global_id(0)] = 7; }\n"
    "__kernel void tile(__global int* a, __local int* t) {\n"
    "  t[get_local_id(0)] = 7;\n"
    "  barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  a[get_global_id(0)] = t[0];\n"
    "}\n";

#define CL_OK(call) ASSERT_EQ((call), CL_SUCCESS)

template <class T, class U>
T As(U handle) {
  return reinterpret_cast<T>(handle);
}

// Objects of the real driver, recorded into nodes as they were made.
struct Objects : apitest::ClObjects {
  explicit Objects(ClDriver& driver) : ClObjects(driver, kSource, "fill", kBytes) {}
  ~Objects() {
    if (tile) cl.clReleaseKernel(tile);
  }
  cl_kernel tile = nullptr;  // a __local tile as argument 1

  void Make() {
    ASSERT_NO_FATAL_FAILURE(ClObjects::Make());
    cl_int error = 0;
    tile = cl.clCreateKernel(program, "tile", &error);
    CL_OK(error);
  }
  // The tile kernel on the buffer with a local tile of tileBytes, launched
  // over global sizes in groups of local sizes, from offsets when given.
  void RecordTile(Tarv_TreeNode* node, size_t tileBytes, std::vector<size_t> global, std::vector<size_t> local,
                  std::vector<size_t> offsets = {}) {
    ASSERT_NO_FATAL_FAILURE(RecordBuild(node, device, "tile", tile));
    ASSERT_EQ(Tarv_AttachclSetKernelArg(node, tile, 0, sizeof(cl_mem), &buffer), 0);
    ASSERT_EQ(Tarv_AttachclSetKernelArg(node, tile, 1, tileBytes, nullptr), 0);
    ASSERT_EQ(Tarv_AttachclEnqueueNDRangeKernel(node, queue, tile, static_cast<cl_uint>(global.size()),
                                                offsets.empty() ? nullptr : offsets.data(), global.data(), local.data(),
                                                0, nullptr, nullptr),
              0);
    ASSERT_EQ(Tarv_AttachclFinish(node, queue), 0);
  }
};

// One damaged recording: what it records after the context, queue and
// buffer, and the message its replay answers 20 with.
struct WrongKind {
  const char* name;
  std::function<int(Objects&, Tarv_TreeNode*)> record;
  const char* message;
};

int g_host[kCount];

const std::vector<WrongKind>& WrongKinds() {
  static const std::vector<WrongKind> cases = {
      {"a kernel argument names the context as its kernel",
       [](Objects& o, Tarv_TreeNode* n) {
         return Tarv_AttachclSetKernelArg(n, As<cl_kernel>(o.context), 0, sizeof(cl_mem), &o.buffer);
       },
       "CCLSetKernelArg: kernel is null"},
      {"a kernel creation names the queue as its program",
       [](Objects& o, Tarv_TreeNode* n) {
         return Tarv_AttachclCreateKernel(n, As<cl_program>(o.queue), "fill", o.kernel);
       },
       "CCLCreateKernel: program is null"},
      {"a queue creation names the context as its device",
       [](Objects& o, Tarv_TreeNode* n) {
         return Tarv_AttachclCreateCommandQueue(n, o.context, As<cl_device_id>(o.context), 0, As<cl_command_queue>(1));
       },
       "CCLCreateCommandQueue: deviceId is null"},
      {"a read names the buffer as its queue",
       [](Objects& o, Tarv_TreeNode* n) {
         return Tarv_AttachclEnqueueReadBuffer(n, As<cl_command_queue>(o.buffer), o.buffer, CL_TRUE, 0, kBytes, g_host,
                                               0, nullptr, nullptr);
       },
       "CCLEnqueueReadBuffer: commandQueue is null"},
      {"an event release names the queue",
       [](Objects& o, Tarv_TreeNode* n) { return Tarv_AttachclReleaseEvent(n, As<cl_event>(o.queue)); },
       "CCLReleaseEvent: event is null"},
      {"a memory release names the context",
       [](Objects& o, Tarv_TreeNode* n) { return Tarv_AttachclReleaseMemObject(n, As<cl_mem>(o.context)); },
       "CCLReleaseMemObject: clMem("},
  };
  return cases;
}

// One recording the driver falls over on: what it records after the
// context, its queue and the buffer, what its replay answers instead, and a
// line of the log that says why (none for a recording that replays).
struct Hazard {
  const char* name;
  std::function<void(Objects&, Tarv_TreeNode*)> record;
  int status;
  const char* message;
};

constexpr size_t kTile = 256;  // the bytes of the tile as the kernel uses it

const std::vector<Hazard>& DeviceHazards() {
  static const std::vector<Hazard> cases = {
      {"a build names a device the recording never made",
       [](Objects& o, Tarv_TreeNode* n) { o.RecordBuild(n, As<cl_device_id>(uintptr_t{0x5eed}), "fill", o.kernel); },
       E_TARV_STATUS_NO_LIVE_HANDLE, "CCLBuildProgram: deviceIDs[i] is null"},
      {"a build names a buffer as its device",
       [](Objects& o, Tarv_TreeNode* n) { o.RecordBuild(n, As<cl_device_id>(o.buffer), "fill", o.kernel); },
       E_TARV_STATUS_NO_LIVE_HANDLE, "CCLBuildProgram: deviceIDs[i] is null"},
      {"a damaged queue creation enters its queue under the device's value",
       [](Objects& o, Tarv_TreeNode* n) {
         ASSERT_EQ(Tarv_AttachclCreateCommandQueue(n, o.context, o.device, 0, As<cl_command_queue>(o.device)), 0);
         o.RecordBuild(n, o.device, "fill", o.kernel);
       },
       E_TARV_STATUS_NO_LIVE_HANDLE, "CCLBuildProgram: deviceIDs[i] is null"},
      {"a build for its device", [](Objects& o, Tarv_TreeNode* n) { o.RecordBuild(n, o.device, "fill", o.kernel); }, 0,
       nullptr},
  };
  return cases;
}

const std::vector<Hazard>& LocalMemoryHazards() {
  static const std::vector<Hazard> cases = {
      {"a local tile of 8 MiB", [](Objects& o, Tarv_TreeNode* n) { o.RecordTile(n, size_t{8} << 20, {64}, {64}); },
       E_TARV_STATUS_OPERATION_FAILED,
       "CCLSetKernelArg: local size(8388608) of index(1) is above the local memory size("},
      {"a local tile of 2^63 bytes", [](Objects& o, Tarv_TreeNode* n) { o.RecordTile(n, size_t{1} << 63, {64}, {64}); },
       E_TARV_STATUS_OPERATION_FAILED, "CCLSetKernelArg: local size(9223372036854775808) of index(1) is above"},
      {"the tile as the kernel uses it", [](Objects& o, Tarv_TreeNode* n) { o.RecordTile(n, kTile, {64}, {64}); }, 0,
       nullptr},
  };
  return cases;
}

const std::vector<Hazard>& WorkGroupHazards() {
  static const std::vector<Hazard> cases = {
      {"a global size of 2^39 in groups of 64",
       [](Objects& o, Tarv_TreeNode* n) { o.RecordTile(n, kTile, {size_t{1} << 39}, {64}); },
       E_TARV_STATUS_OPERATION_FAILED,
       "CCLEnqueueNDRangeKernel: work-group count(8589934592) of dimension(0) is above 4294967295"},
      {"a second dimension of 2^37 in groups of 2",
       [](Objects& o, Tarv_TreeNode* n) {
         o.RecordTile(n, kTile, {64, size_t{1} << 37}, {64, 2});
       },
       E_TARV_STATUS_OPERATION_FAILED,
       "CCLEnqueueNDRangeKernel: work-group count(68719476736) of dimension(1) is above 4294967295"},
      {"a launch in three dimensions from offsets",
       [](Objects& o, Tarv_TreeNode* n) {
         o.RecordTile(n, kTile, {64, 1, 1}, {64, 1, 1}, {0, 0, 0});
       },
       0, nullptr},
  };
  return cases;
}

}  // namespace

// A recording test fills the handle and replays it in a fresh process that
// runs its half; the half finds the handle loaded.
class DamagedReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (apitest::HalfRecord().empty())
      ASSERT_TRUE(cl.Load()) << "no OpenCL loader";
    else
      ASSERT_EQ(Tarv_LoadByFile(handle, apitest::HalfRecord().c_str()), 0);
  }
  void ReplayInFreshProcess(const char* half) {
    TempFolder folder;
    const std::string file = folder.File("damaged.tarv");
    ASSERT_EQ(Tarv_SaveToFile(handle, file.c_str()), 0);
    EXPECT_EQ(apitest::RunHalf(std::string("DamagedReplay.") + half, file, {apitest::kPoclLsan}), 0);
  }
  // Each case in a node of its own, replayed by the half named.
  void ReplayHazards(const std::vector<Hazard>& cases, const char* half) {
    ASSERT_NO_FATAL_FAILURE(objects.Make());
    for (const Hazard& c : cases) {
      SCOPED_TRACE(c.name);
      Node node;
      ASSERT_NO_FATAL_FAILURE(objects.RecordQueue(node));
      ASSERT_EQ(Tarv_AttachclCreateBuffer(node, objects.context, CL_MEM_READ_WRITE, kBytes, nullptr, objects.buffer),
                0);
      ASSERT_NO_FATAL_FAILURE(c.record(objects, node));
      ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
    }
    TempFolder folder;
    const std::string file = folder.File("hazards.tarv");
    ASSERT_EQ(Tarv_SaveToFile(handle, file.c_str()), 0);
    EXPECT_EQ(apitest::RunHalf(std::string("DamagedReplay.") + half, file, {apitest::kPoclLsan}), 0);
  }
  // The replay half: every case answers its status and its message once;
  // one that replays logs no command's error.
  void CheckHazards(const std::vector<Hazard>& cases) {
    ASSERT_EQ(handle.Count(), cases.size());
    for (uint32_t i = 0; i < handle.Count(); ++i) {
      SCOPED_TRACE(cases[i].name);
      Log log;
      EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_ANY, handle.At(i)), cases[i].status);
      if (cases[i].message)
        EXPECT_EQ(log.Count(cases[i].message), 1);
      else
        EXPECT_EQ(log.Count("CCL"), 0);
    }
  }

  ClDriver cl;
  Objects objects{cl};
  Handle handle;
};

TEST_F(DamagedReplay, HandleOfAnotherKindAnswersNoLiveHandle) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  ASSERT_NO_FATAL_FAILURE(objects.Make());
  for (const WrongKind& c : WrongKinds()) {
    SCOPED_TRACE(c.name);
    Node node;
    ASSERT_NO_FATAL_FAILURE(objects.RecordQueue(node));
    ASSERT_EQ(Tarv_AttachclCreateBuffer(node, objects.context, CL_MEM_READ_WRITE, kBytes, nullptr, objects.buffer), 0);
    ASSERT_EQ(c.record(objects, node), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
  }
  ReplayInFreshProcess("WrongKindHalf");
}

TEST_F(DamagedReplay, WrongKindHalf) {
  REPLAY_HALF_ONLY();
  ASSERT_EQ(handle.Count(), WrongKinds().size());
  for (uint32_t i = 0; i < handle.Count(); ++i) {
    SCOPED_TRACE(WrongKinds()[i].name);
    Log log;
    EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_ANY, handle.At(i)), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_EQ(log.Count(WrongKinds()[i].message), 1);
  }
}

// The import finds no bound descriptor: a warning, and the memory object has
// no live counterpart. A kernel given it must not run on a null buffer; a
// memory argument recorded as null stays a null memory object.
TEST_F(DamagedReplay, UnboundImportAsKernelArgumentAnswersNoLiveHandle) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  ASSERT_NO_FATAL_FAILURE(objects.Make());
  {
    Node node;
    ASSERT_NO_FATAL_FAILURE(objects.RecordQueue(node));
    // The buffer plays the imported object: the recording only keeps its value.
    const cl_import_properties_arm properties[] = {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0};
    int descriptor = -1;
    ASSERT_EQ(VQProgram_AttachCLImportMemory(node, objects.context, CL_MEM_READ_WRITE, properties, &descriptor, kBytes,
                                             objects.buffer),
              0);
    ASSERT_NO_FATAL_FAILURE(objects.RecordKernel(node));
    ASSERT_EQ(Tarv_AttachclSetKernelArg(node, objects.kernel, 0, sizeof(cl_mem), &objects.buffer), 0);
    size_t global = kCount;
    ASSERT_EQ(Tarv_AttachclEnqueueNDRangeKernel(node, objects.queue, objects.kernel, 1, nullptr, &global, nullptr, 0,
                                                nullptr, nullptr),
              0);
    ASSERT_EQ(Tarv_AttachclFinish(node, objects.queue), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
  }
  {
    Node node;
    ASSERT_NO_FATAL_FAILURE(objects.RecordQueue(node));
    ASSERT_NO_FATAL_FAILURE(objects.RecordKernel(node));
    cl_mem none = nullptr;
    ASSERT_EQ(Tarv_AttachclSetKernelArg(node, objects.kernel, 0, sizeof(cl_mem), &none), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
  }
  ReplayInFreshProcess("UnboundImportHalf");
}

TEST_F(DamagedReplay, UnboundImportHalf) {
  REPLAY_HALF_ONLY();
  ASSERT_EQ(handle.Count(), 2u);
  Log log(4);
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_ANY, handle.At(0)), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(log.Count(", -1) is null"), 1);
  EXPECT_EQ(log.Count("CCLSetKernelArg: clMem is null"), 1);
  EXPECT_EQ(log.Count("CCLEnqueueNDRangeKernel"), 0);
  log.Clear();
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_ANY, handle.At(1)), 0);
  EXPECT_EQ(log.Count(" is null"), 0);
}

// A recording test over one table of hazards, and the half that replays it.
#define HAZARD_TESTS(Test, Half, Cases)               \
  TEST_F(DamagedReplay, Test) {                       \
    if (!apitest::HalfRecord().empty()) GTEST_SKIP(); \
    ReplayHazards(Cases(), #Half);                    \
  }                                                   \
  TEST_F(DamagedReplay, Half) {                       \
    REPLAY_HALF_ONLY();                               \
    CheckHazards(Cases());                            \
  }

// A device list of a build whose entry has no live device never reaches the
// driver, which would take it for a device.
HAZARD_TESTS(BuildDeviceWithoutLiveDeviceAnswersNoLiveHandle, BuildDeviceHalf, DeviceHazards)

// A local argument larger than the device's local memory is refused before
// the driver takes it, and the launch after it is not made.
HAZARD_TESTS(LocalArgumentAboveLocalMemoryIsRefused, LocalMemoryHalf, LocalMemoryHazards)

// A launch of more work-groups than 32 bits count is refused before the
// driver sees it.
HAZARD_TESTS(LaunchOfTooManyWorkGroupsIsRefused, WorkGroupHalf, WorkGroupHazards)
