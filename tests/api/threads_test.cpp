// Threads sharing one handle: insertions, sizes, saves and lookups from
// eight threads at once keep the handle whole.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ApiTest.h"
#include "TempFolder.h"

using apitest::Handle;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One thread's share: a node of its own into the shared handle, then every
// short call on the handle. Counts the answers it did not expect.
void Share(Tarv_Handle_s* handle, const TempFolder& folder, int thread, std::atomic<int>& odd) {
  const std::string path = folder.File("thread" + std::to_string(thread) + ".tarv");
  const char bytes[16] = "shared handle";
  std::vector<char> buffer;
  for (int round = 0; round < kRounds; ++round) {
    Tarv_TreeNode* node = nullptr;
    odd += Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node) != 0;
    odd += Tarv_TreeNodeAttachStaticData(node, bytes, sizeof(bytes)) != 0;
    odd += Tarv_InsertTreeNode(handle, node) != 0;
    uint32_t size = 0;
    odd += Tarv_GetBufferSize(handle, &size) != 0;
    buffer.resize(size + 4096);
    // Other threads may have inserted meanwhile: a buffer too small is 16.
    int saved = Tarv_SaveToBuffer(handle, buffer.data(), static_cast<uint32_t>(buffer.size()));
    odd += saved != 0 && saved != E_TARV_STATUS_STREAM_ERROR;
    odd += Tarv_SaveToFile(handle, path.c_str()) != 0;
    uint32_t count = 0;
    odd += Tarv_GetTreeNodeCount(handle, &count) != 0;
    Tarv_TreeNode* got = nullptr;
    odd += count == 0 || Tarv_GetTreeNode(handle, count - 1, &got) != 0 || got == nullptr;
  }
}

}  // namespace

TEST(SharedHandle, EightThreadsInsertSizeSaveAndGet) {
  Handle handle;
  TempFolder folder;
  std::atomic<int> odd{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(Share, static_cast<Tarv_Handle_s*>(handle), std::cref(folder), t, std::ref(odd));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(odd.load(), 0);
  ASSERT_EQ(handle.Count(), static_cast<uint32_t>(kThreads * kRounds));

  // What the handle holds saves and loads back whole.
  Handle loaded;
  ASSERT_NO_FATAL_FAILURE(apitest::CopyByBuffer(handle, loaded));
  EXPECT_EQ(loaded.Count(), static_cast<uint32_t>(kThreads * kRounds));
}
