#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "DummyCommand.h"
#include "ObjectArena.h"
#include "Program.h"
#include "StreamBytes.h"

namespace {

using VQ::CObjectArena;

// Objects of several blocks released from four threads, before and after
// the arena lets go of the block it fills: each block goes back with its
// last object once the arena has left it, and not before.
TEST(ObjectArena, BlockGoesBackWithItsLastObjectOnceLeft) {
  std::unique_ptr<CObjectArena> arena(new CObjectArena());
  std::vector<void*> made;
  for (int i = 0; i < 50000; ++i) made.push_back(arena->Allocate(static_cast<size_t>(40 + i % 200)));
  if (!made[0]) GTEST_SKIP() << "the arena is off under the sanitizer";
  int stack = 0;
  std::unique_ptr<int> heap(new int(0));
  EXPECT_FALSE(CObjectArena::Owns(&stack));
  EXPECT_FALSE(CObjectArena::Owns(heap.get()));
  void* last = made.back();
  made.pop_back();
  auto releaseShare = [&made](size_t first) {
    for (size_t i = first; i < made.size(); i += 4) CObjectArena::Release(made[i]);
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) threads.emplace_back(releaseShare, t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(CObjectArena::Owns(made.front())) << "a block left and emptied goes back";
  EXPECT_TRUE(CObjectArena::Owns(last)) << "the block being filled stays";
  CObjectArena::Release(last);
  EXPECT_TRUE(CObjectArena::Owns(last));
  arena.reset();
  EXPECT_FALSE(CObjectArena::Owns(last));
}

// The objects a load rebuilds outlive its stream and die by their counts,
// here on another thread.
TEST(ObjectArena, LoadedObjectsDieByTheirCountsOnAnyThread) {
  auto* program = new VQ::CProgram(VQ_PROGRAM_ANY);
  for (int i = 0; i < 30000; ++i) program->AttachCommand(new VQ::CDummyCommand());
  VQ::CStream out;
  out.Insert(program);
  std::vector<char> bytes = SaveBytes(out);
  auto in = std::make_unique<VQ::CStream>();
  ASSERT_TRUE(in->Load(bytes.data(), static_cast<int>(bytes.size()), 0));
  auto* loaded = static_cast<VQ::CProgram*>(in->GetObjectAt(0));
  loaded->IncrementReferences();
  in.reset();
  VQ::CCommand* first = loaded->GetCommand(0);
  VQ::CCommand* lastOne = loaded->GetCommand(29999);
  ASSERT_EQ(first->GetReferences(), 1);
  const bool pooled = CObjectArena::Owns(first);
  std::thread([loaded] { loaded->DecrementReferences(); }).join();
  if (!pooled) GTEST_SKIP() << "the arena is off under the sanitizer";
  EXPECT_FALSE(CObjectArena::Owns(first));
  EXPECT_FALSE(CObjectArena::Owns(lastOne));
}

}  // namespace
