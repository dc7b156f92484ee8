#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "Arena.h"
#include "DummyCommand.h"
#include "Program.h"
#include "StreamBytes.h"

#ifdef VQ_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using VQ::ArenaAllocate;
using VQ::ArenaBytesHeld;
using VQ::ArenaFree;
using VQ::ArenaReleasePooled;

// The test's measures start from an empty pool; the test's own objects are
// all made on threads of their own, so that the main thread's chunk stays
// as it is.
class Arena : public ::testing::Test {
 protected:
  void SetUp() override {
    ArenaReleasePooled();
    m_uHeld = ArenaBytesHeld();
  }
  // Bytes held beyond those held at the start.
  size_t Grown() const { return ArenaBytesHeld() - m_uHeld; }

  size_t m_uHeld = 0;
};

struct CBlock {
  void* memory;
  size_t bytes;
};

// Blocks of several chunks released from four threads once the thread that
// made them has ended: each chunk goes back with its last block once no
// thread carves from it, whichever comes last.
TEST_F(Arena, ChunkGoesBackWithItsLastBlockOnceLetGo) {
  std::vector<CBlock> made;
  std::thread([&made] {
    for (size_t i = 0; i < 50000; ++i) {
      const size_t bytes = 40 + i % 200;
      made.push_back({ArenaAllocate(bytes), bytes});
    }
  }).join();
  const size_t filled = Grown();
  // The ended thread's last chunk waits in the pool, with its last block.
  const CBlock last = made.back();
  made.pop_back();
  auto releaseShare = [&made](size_t first) {
    for (size_t i = first; i < made.size(); i += 4) ArenaFree(made[i].memory, made[i].bytes);
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) threads.emplace_back(releaseShare, t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(filled, 8 * VQ::kArenaChunkBytes);
  EXPECT_EQ(Grown(), VQ::kArenaChunkBytes) << "only the chunk of the block alive stays";
  ArenaReleasePooled();
  EXPECT_EQ(Grown(), VQ::kArenaChunkBytes) << "let go, a chunk stays while a block of it lives";
  ArenaFree(last.memory, last.bytes);
  EXPECT_EQ(Grown(), 0u);
}

// Chunks whose blocks have all gone are kept for the next blocks, up to a
// bound, and given back when the pool lets go.
TEST_F(Arena, EmptiedChunksAreKeptUpToABoundForTheNextBlocks) {
  auto fillAndFree = [] {
    std::thread([] {
      std::vector<CBlock> made;
      for (size_t i = 0; i < 200 * VQ::kArenaChunkBytes / 200; ++i) made.push_back({ArenaAllocate(200), 200});
      for (const CBlock& block : made) ArenaFree(block.memory, block.bytes);
    }).join();
  };
  fillAndFree();
  const size_t kept = VQ::ArenaBytesKept();
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 32 * (size_t{1} << 20));
  EXPECT_LE(Grown(), VQ::kArenaChunkBytes) << "kept chunks hold nothing";
  fillAndFree();
  EXPECT_EQ(VQ::ArenaBytesKept(), kept) << "the second run carves from the kept chunks";
  ArenaReleasePooled();
  EXPECT_EQ(VQ::ArenaBytesKept(), 0u);
  EXPECT_EQ(Grown(), 0u);
}

// Threads that each make one object and end share chunks: the next thread
// carves on from where the last one stopped.
TEST_F(Arena, EndedThreadsChunksServeTheNextThreads) {
  std::vector<CBlock> kept;
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> threads;
    std::vector<CBlock> made(4);
    for (size_t t = 0; t < 4; ++t) threads.emplace_back([&made, t] { made[t] = {ArenaAllocate(200), 200}; });
    for (std::thread& thread : threads) thread.join();
    kept.insert(kept.end(), made.begin(), made.end());
  }
  // Four chunks at most, for the four threads alive at once.
  EXPECT_LE(Grown(), 4 * VQ::kArenaChunkBytes) << "200 objects made on 200 threads";
  for (const CBlock& block : kept) ArenaFree(block.memory, block.bytes);
  ArenaReleasePooled();
  EXPECT_EQ(Grown(), 0u);
}

// The objects a load rebuilds outlive its stream and die by their counts,
// here on another thread than the load's; their memory goes back with them.
TEST_F(Arena, LoadedObjectsDieByTheirCountsOnAnyThread) {
  std::vector<char> bytes;
  std::thread([&bytes] {
    auto* program = new VQ::CProgram(VQ_PROGRAM_ANY);
    for (int i = 0; i < 30000; ++i) program->AttachCommand(new VQ::CDummyCommand());
    VQ::CStream out;
    out.Insert(program);
    bytes = SaveBytes(out);
  }).join();
  ArenaReleasePooled();
  ASSERT_EQ(Grown(), 0u);
  VQ::CProgram* loaded = nullptr;
  std::thread([&bytes, &loaded] {
    VQ::CStream in;
    ASSERT_TRUE(in.Load(bytes.data(), static_cast<int>(bytes.size()), 0));
    loaded = static_cast<VQ::CProgram*>(in.GetObjectAt(0));
    loaded->IncrementReferences();
  }).join();
  ASSERT_NE(loaded, nullptr);
  VQ::CCommand* last = loaded->GetCommand(29999);
  EXPECT_EQ(last->GetReferences(), 1);
  EXPECT_GT(Grown(), 0u);
  std::thread([loaded] { loaded->DecrementReferences(); }).join();
  ArenaReleasePooled();
  EXPECT_EQ(Grown(), 0u);
}

#ifdef VQ_ADDRESS_SANITIZER
// A read of an object freed inside a chunk, whose neighbours live on, is
// caught by the address sanitizer.
TEST(ArenaDeathTest, UseAfterFreeInsideAChunkIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        VQ::CPointer<VQ::CDummyCommand> before(new VQ::CDummyCommand());
        auto* freed = new VQ::CDummyCommand();
        VQ::CPointer<VQ::CDummyCommand> after(new VQ::CDummyCommand());
        freed->IncrementReferences();
        const volatile char* memory = reinterpret_cast<const char*>(freed);
        freed->DecrementReferences();
        (void)memory[8];
      },
      "use-after-poison");
}

// An object that nothing points at any more is found by the leak checker
// once no thread carves from its chunk and nothing else in it lives.
TEST(ArenaDeathTest, LeakedObjectIsFound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread([] { new VQ::CDummyCommand(); }).join();
        ArenaReleasePooled();
        _exit(__lsan_do_recoverable_leak_check() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
