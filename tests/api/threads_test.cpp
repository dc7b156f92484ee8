// Threads sharing one handle: insertions, sizes, saves and lookups from
// eight threads at once keep the handle whole. Calls on another handle do
// not wait for a save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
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

// A save to a pipe (written in place) of more than the pipe holds waits for
// its reader, which the test holds back once the save's header is read.
// Meanwhile a run of an empty node and the short calls of another handle
// return; the save then completes when the pipe is drained.
TEST(SaveAndRun, ARunOfAnotherHandleReturnsWhileASaveWaits) {
  TempFolder folder("tarv-pipe");
  ASSERT_FALSE(folder.Path().empty());
  const std::string pipe = folder.Path() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Handle saved, other;
  {
    std::vector<char> data(4 << 20, 'x');
    Tarv_TreeNode* node = nullptr;
    ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node), 0);
    ASSERT_EQ(Tarv_TreeNodeAttachStaticData(node, data.data(), data.size()), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(saved, node), 0);
    ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(other, node), 0);
  }
  Tarv_TreeNode* empty = other.At(0);

  std::atomic<bool> saving{true};
  int saveStatus = -1;
  std::thread saver([&] {
    saveStatus = Tarv_SaveToFile(saved, pipe.c_str());
    saving = false;
  });
  int reader = open(pipe.c_str(), O_RDONLY);  // once the save has opened it
  ASSERT_GE(reader, 0);
  char header[17];
  size_t got = 0;
  for (ssize_t n = 1; n > 0 && got < sizeof(header); got += static_cast<size_t>(n > 0 ? n : 0))
    n = read(reader, header + got, sizeof(header) - got);
  EXPECT_EQ(got, sizeof(header));

  std::promise<int> answers;
  std::thread runner([&] {
    uint32_t count = 0;
    int status = Tarv_GetTreeNodeCount(other, &count);
    if (status == 0) status = Tarv_Run(other, VQ_PROGRAM_EXECUTE, empty);
    answers.set_value(status);
  });
  // Only a guard against hanging: a run that waits for the save never
  // returns before the pipe is drained.
  std::future<int> answer = answers.get_future();
  bool returned = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the run waited for the save";
  EXPECT_TRUE(saving.load()) << "the save ended before its pipe was drained";

  size_t drained = got;
  std::vector<char> chunk(1 << 16);
  for (ssize_t n; (n = read(reader, chunk.data(), chunk.size())) > 0;) drained += static_cast<size_t>(n);
  close(reader);
  saver.join();
  runner.join();
  EXPECT_EQ(answer.get(), 0);
  EXPECT_EQ(saveStatus, 0);
  EXPECT_GT(drained, size_t{4} << 20);
}
