// The device limits a replay holds launches and local arguments to, on the
// stand-in driver: it reports devices of 32 address bits (refusing global
// sizes beyond them without running them) and counts every call, so the
// limits are seen to be asked once per device and a launch to cost no query.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MemoryTestSupport.h"
#include "cl/CLCommands.h"

namespace {

using namespace memtest;

constexpr cl_uint kAddressBits = 32;
constexpr size_t kCount = 64;
constexpr size_t kTile = 256;
const char* const kTileSource =
    "__kernel void tile(__global int* a, __local int* t) {\n"
    "  t[get_local_id(0)] = 7;\n"
    "  barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  a[get_global_id(0)] = t[0];\n"
    "}\n";

int TotalCalls() { return Fake<int (*)()>("fake_total_calls")(); }
int DeviceInfoCalls(cl_device_info name) { return Fake<int (*)(cl_device_info)>("fake_device_info_calls")(name); }

class LaunchLimits : public Driver {
 public:
  static void SetUpTestSuite() {
    Driver::SetUpTestSuite();
    // Before any replay asks the device: its answer is kept.
    Fake<void (*)(cl_uint)>("fake_set_address_bits")(kAddressBits);
    ms_buffer = NewBuffer(CL_MEM_READ_WRITE, kCount * sizeof(int));
    ms_kernel = CreateKernel("add");
    ASSERT_NE(ms_buffer, nullptr);
    ASSERT_NE(ms_kernel, nullptr);
  }
  static void TearDownTestSuite() {
    if (ms_kernel) VQ::clReleaseKernel(ms_kernel);
    if (ms_buffer) VQ::clReleaseMemObject(ms_buffer);
    Driver::TearDownTestSuite();
  }

 protected:
  // The recording uses this process's own objects as its recorded values.
  void SetUp() override {
    m_kSetUp.Add<VQ::CCLCreateContext>(nullptr, 1, &ms_device, ms_context);
    m_kSetUp.Add<VQ::CCLCreateCommandQueue>(ms_context, ms_device, cl_command_queue_properties{0}, ms_queue);
    m_kSetUp.Add<VQ::CCLCreateBuffer>(ms_context, cl_mem_flags{CL_MEM_READ_WRITE}, kCount * sizeof(int), nullptr,
                                      ms_buffer);
    const char* sources[] = {kTileSource};
    m_kSetUp.Add<VQ::CCLCreateProgramWithSource>(ms_context, cl_uint{1}, sources, nullptr, ms_program);
    m_kSetUp.Add<VQ::CCLBuildProgram>(ms_program, cl_uint{1}, &ms_device, "");
    m_kSetUp.Add<VQ::CCLCreateKernel>(ms_program, "tile", ms_kernel);
    m_kSetUp.Add<VQ::CCLSetKernelArg>(ms_kernel, cl_uint{0}, sizeof(cl_mem), &ms_buffer);
    m_kSetUp.Add<VQ::CCLSetKernelArg>(ms_kernel, cl_uint{1}, kTile, nullptr);
  }
  // A fresh replay context in which the set-up was replayed.
  VQ::CContextLocal& Replay() {
    m_kContexts.push_back(std::make_unique<VQ::CContextLocal>());
    EXPECT_EQ(m_kSetUp.Program()->Run(VQ_PROGRAM_ANY, m_kContexts.back().get()), 0);
    return *m_kContexts.back();
  }
  // What the replays made: released, since a replay context leaves it alive.
  void TearDown() override {
    for (const std::unique_ptr<VQ::CContextLocal>& context : m_kContexts) {
      const VQ::CResourceMap& map = context->m_kResMap;
      VQ::clFinish(VQResMap_Get(map, ms_queue));
      VQ::clReleaseKernel(VQResMap_Get(map, ms_kernel));
      VQ::clReleaseProgram(VQResMap_Get(map, ms_program));
      VQ::clReleaseMemObject(VQResMap_Get(map, ms_buffer));
      VQ::clReleaseCommandQueue(VQResMap_Get(map, ms_queue));
      VQ::clReleaseContext(VQResMap_Get(map, ms_context));
    }
  }
  // A launch of the tile kernel on the recorded queue.
  static VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> Launch(std::vector<size_t> global, std::vector<size_t> local,
                                                          std::vector<size_t> offsets = {}) {
    VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> launch = new VQ::CCLEnqueueNDRangeKernel();
    EXPECT_EQ(launch->Record(ms_queue, ms_kernel, static_cast<cl_uint>(global.size()),
                             offsets.empty() ? nullptr : offsets.data(), global.data(),
                             local.empty() ? nullptr : local.data(), 0, nullptr, nullptr),
              0);
    return launch;
  }

  static cl_mem ms_buffer;
  static cl_kernel ms_kernel;
  Recording m_kSetUp;
  std::vector<std::unique_ptr<VQ::CContextLocal>> m_kContexts;
};

cl_mem LaunchLimits::ms_buffer = nullptr;
cl_kernel LaunchLimits::ms_kernel = nullptr;

TEST_F(LaunchLimits, GlobalSizeBeyondTheDeviceAddressesIsRefused) {
  VQ::CContextLocal& context = Replay();
  const int launches = FakeCalls("clEnqueueNDRangeKernel");
  {
    LogCapture log;
    EXPECT_EQ(Launch({size_t{1} << kAddressBits}, {})->Run(VQ_PROGRAM_ANY, &context), E_TARV_STATUS_OPERATION_FAILED);
    EXPECT_TRUE(Logged(log, kError,
                       "CCLEnqueueNDRangeKernel: global size(4294967296) of dimension(0) is above 4294967295 (32 "
                       "address bits)"));
  }
  EXPECT_EQ(FakeCalls("clEnqueueNDRangeKernel"), launches);
  // What the addresses count still runs, in sizes narrow and wide.
  EXPECT_EQ(Launch({kCount}, {kCount})->Run(VQ_PROGRAM_ANY, &context), 0);
  EXPECT_EQ(Launch({kCount, 1, 1}, {kCount, 1, 1}, {0, 0, 0})->Run(VQ_PROGRAM_ANY, &context), 0);
  EXPECT_EQ(FakeCalls("clEnqueueNDRangeKernel"), launches + 2);
}

TEST_F(LaunchLimits, LimitsAreAskedOncePerDeviceAndLaunchesAskNothing) {
  VQ::CPointer<VQ::CCLSetKernelArg> local = new VQ::CCLSetKernelArg();
  ASSERT_EQ(local->Record(ms_kernel, 1, kTile, nullptr), 0);
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> wide = Launch({kCount, 1, 1}, {kCount, 1, 1}, {0, 0, 0});
  constexpr int kRuns = 5;
  for (int replay = 0; replay < 3; ++replay) {
    VQ::CContextLocal& context = Replay();
    const int before = TotalCalls();
    for (int i = 0; i < kRuns; ++i) {
      EXPECT_EQ(local->Run(VQ_PROGRAM_ANY, &context), 0);
      EXPECT_EQ(wide->Run(VQ_PROGRAM_ANY, &context), 0);
    }
    // One call each: the argument and the launch themselves.
    EXPECT_EQ(TotalCalls() - before, 2 * kRuns);
  }
  EXPECT_EQ(DeviceInfoCalls(CL_DEVICE_LOCAL_MEM_SIZE), 1);
  EXPECT_EQ(DeviceInfoCalls(CL_DEVICE_ADDRESS_BITS), 1);
}

}  // namespace
