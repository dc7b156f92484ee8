// Recordings that name an object where another kind belongs, or hand a
// kernel a memory object that has no live counterpart: recorded here on the
// real driver, replayed in a fresh process, which must answer 20 before the
// driver sees the handle, and live on.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "ClDriver.h"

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
const char* const kSource = "__kernel void fill(__global int* a) { a[get_global_id(0)] = 7; }";
const std::string kLsan =
    "LSAN_OPTIONS=suppressions=" TARV_POCL_LSAN_SUPP ":print_suppressions=0:intercept_tls_get_addr=0";

std::string TempPath(const char* name) { return ::testing::TempDir() + "/" + name + std::to_string(getpid()); }

#define CL_OK(call) ASSERT_EQ((call), CL_SUCCESS)

template <class T, class U>
T As(U handle) {
  return reinterpret_cast<T>(handle);
}

// Objects of the real driver, recorded into nodes as they were made.
struct Objects : apitest::ClObjects {
  explicit Objects(ClDriver& driver) : ClObjects(driver, kSource, "fill", kBytes) {}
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
    const std::string file = TempPath("damaged.tarv");
    ASSERT_EQ(Tarv_SaveToFile(handle, file.c_str()), 0);
    EXPECT_EQ(apitest::RunHalf(std::string("DamagedReplay.") + half, file, {kLsan}), 0);
    std::remove(file.c_str());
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
