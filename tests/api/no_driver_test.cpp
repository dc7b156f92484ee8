// Without any OpenCL driver to load: runs that need one say so, others run.
#include <algorithm>
#include <thread>
#include <vector>

#include "ApiTest.h"

using apitest::Handle;
using apitest::Log;

// The program holds only static data, so the 31 comes from the run mask and not from a recorded
// call that needs OpenCL.
TEST(NoDriver, InitAndAnyRunsAnswerUnavailable) {
  Handle handle;
  Tarv_TreeNode* node = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node), 0);
  char bytes[4] = {};
  ASSERT_EQ(Tarv_TreeNodeAttachStaticData(node, bytes, 4), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_INIT, node), 31);
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_ANY, node), 31);
  // Other masks do not ask for the driver.
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, node), 0);
  // INIT alone answers 31, but INIT combined with END answers 0: the mask is matched as a whole,
  // not bit by bit.
  EXPECT_EQ(Tarv_Run(handle, static_cast<VQProgramType>(VQ_PROGRAM_INIT | VQ_PROGRAM_END), node), 0);
}

TEST(NoDriver, ContextWhoseDevicesCouldNotBeQueriedFailsTheCheck) {
  Handle handle;
  Tarv_TreeNode* node = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_INIT, &node), 0);
  // This device and the context below are invented pointer values, usable because they are only
  // recorded here and no driver ever receives them.
  cl_device_id device = reinterpret_cast<cl_device_id>(0x10);
  // A recorded device whose queries fail: the recording is kept all the same.
  ASSERT_EQ(Tarv_AttachclCreateContext(node, nullptr, 1, &device, reinterpret_cast<cl_context>(0x20)), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
  Log log;
  EXPECT_EQ(Tarv_CheckDriverCompatibility(handle, node), 25);
}

TEST(HandleTableThreads, ConcurrentCreatorsGetDistinctHandles) {
  // 8 threads times 16 handles is 128, exactly the size of the table, so every slot must be handed
  // out once.
  constexpr int kThreads = 8, kEach = 16;
  std::vector<std::vector<Tarv_Handle_s*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      // Each thread appends only to its own list, and the outer vector is never resized, so no
      // lock is needed.
      for (int i = 0; i < kEach; ++i) {
        Tarv_Handle_s* handle = nullptr;
        if (Tarv_CreateHandle(&handle) == 0) made[t].push_back(handle);
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<Tarv_Handle_s*> all;
  for (const auto& list : made) all.insert(all.end(), list.begin(), list.end());
  ASSERT_EQ(all.size(), 128u);
  // std::unique only finds equal neighbours, so the handles are sorted first.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  for (Tarv_Handle_s* handle : all) EXPECT_EQ(Tarv_ReleaseHandle(handle), 0);
}
