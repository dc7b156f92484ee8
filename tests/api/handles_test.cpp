// The handle table, handles, save and load, through the public header.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "TempFolder.h"

using apitest::Case;
using apitest::Handle;
using apitest::Log;
using apitest::Node;

namespace {

// The flat record-stream functions the library exports beside its header,
// for streams the save functions never write.
extern "C" void* VQStream_Create();
extern "C" int VQStream_Release(void* stream);
extern "C" int VQStream_Insert(void* stream, void* object);
extern "C" int VQStream_SaveToBuffer(void* stream, char** buffer, int* size);
extern "C" void* VQBool_Create(int32_t value);
extern "C" int VQBool_Release(void* flag);

// A node holding one static-data block of the given bytes.
Tarv_TreeNode* DataNode(const std::string& bytes) {
  Tarv_TreeNode* node = nullptr;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns one. The caller gets the new node's reference and usually
  // passes it on by inserting the node into a handle.
  EXPECT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &node), 0);
  EXPECT_EQ(Tarv_TreeNodeAttachStaticData(node, bytes.data(), bytes.size()), 0);
  return node;
}

// Asks for the size and then fills a buffer of exactly that size, with no change to the handle in
// between. The handle needs at least one entry, since both calls answer 16 for an empty one.
std::vector<char> SaveToBuffer(Tarv_Handle_s* handle) {
  uint32_t size = 0;
  EXPECT_EQ(Tarv_GetBufferSize(handle, &size), 0);
  std::vector<char> buffer(size);
  EXPECT_EQ(Tarv_SaveToBuffer(handle, buffer.data(), size), 0);
  return buffer;
}

}  // namespace

// The count of 128 holds for the whole process, so this test needs every handle made by earlier
// tests to have been released.
TEST(HandleTable, FullAt128AndReusedLowestSlotFirst) {
  std::vector<Tarv_Handle_s*> handles(128, nullptr);
  for (Tarv_Handle_s*& handle : handles) ASSERT_EQ(Tarv_CreateHandle(&handle), 0);
  {
    Log log(3);
    // Starts as a non-null value, so the null found afterwards proves that the refused call
    // cleared the output itself.
    Tarv_Handle_s* extra = reinterpret_cast<Tarv_Handle_s*>(1);
    EXPECT_EQ(Tarv_CreateHandle(&extra), 2);
    EXPECT_EQ(extra, nullptr);
  }
  // The table refuses without reaching its slot search's message when full
  // is known at once; a full table still answers every live handle.
  uint32_t count = 1;
  // The count starts at 1 for the same reason: the 0 checked below must have been written by a
  // query.
  for (Tarv_Handle_s* handle : handles) ASSERT_EQ(Tarv_GetTreeNodeCount(handle, &count), 0);
  EXPECT_EQ(count, 0u);

  // Slot 1 is the only free one after this release. Until it is reused the old pointer is a dead
  // handle, and both a query and a second release answer 18.
  Tarv_Handle_s* released = handles[1];
  ASSERT_EQ(Tarv_ReleaseHandle(released), 0);
  EXPECT_EQ(Tarv_GetTreeNodeCount(released, &count), 18);
  EXPECT_EQ(Tarv_ReleaseHandle(released), 18);
  Tarv_Handle_s* reused = nullptr;
  ASSERT_EQ(Tarv_CreateHandle(&reused), 0);
  // The new handle has the old address, so handles[1] is live again and the loop below can release
  // all 128 entries with status 0.
  EXPECT_EQ(reused, released);
  for (Tarv_Handle_s* handle : handles) EXPECT_EQ(Tarv_ReleaseHandle(handle), 0);
}

TEST(HandleTable, CreationLogsTheHandleAtDebugLevel) {
  Tarv_Handle_s* handle = nullptr;
  {
    Log log(3);
    ASSERT_EQ(Tarv_CreateHandle(&handle), 0);
    char text[64];
    // The cast keeps the low 32 bits of the pointer, and %#X prints them in capitals with a 0X
    // prefix. A handle at 0x7F12A0B0C0D0 is expected as 0XA0B0C0D0.
    std::snprintf(text, sizeof text, "createHandleSet, hMmH(%#X)",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    EXPECT_EQ(log.Count(text), 1);
  }
  {
    // One level lower than for the creation above, and the release leaves no message.
    Log log(2);
    ASSERT_EQ(Tarv_ReleaseHandle(handle), 0);
    EXPECT_EQ(log.Count("deleteHandleSet"), 0);
  }
}

// A handle is judged by its address, not by what the memory there holds. Null, foreign memory and
// an address slightly off a live handle must all answer 18.
TEST(HandleTable, ValuesThatNameNoLiveSlotAreNotHandles) {
  Handle live;
  char outside[256] = {};
  // Eight bytes past a live handle is an address that creation never returned, however close it
  // lies to one that it did.
  Tarv_Handle_s* inside =
      reinterpret_cast<Tarv_Handle_s*>(reinterpret_cast<char*>(static_cast<Tarv_Handle_s*>(live)) + 8);
  uint32_t count = 0;
  EXPECT_EQ(Tarv_GetTreeNodeCount(nullptr, &count), 18);
  EXPECT_EQ(Tarv_GetTreeNodeCount(reinterpret_cast<Tarv_Handle_s*>(outside), &count), 18);
  EXPECT_EQ(Tarv_GetTreeNodeCount(inside, &count), 18);
  EXPECT_EQ(Tarv_ReleaseHandle(inside), 18);
  // The refused release must not have freed the neighbouring live slot, so the real handle still
  // answers.
  EXPECT_EQ(Tarv_GetTreeNodeCount(live, &count), 0);
}

TEST(HandleArguments, EveryRefusedArgumentInCheckOrder) {
  Handle handle, empty;
  Tarv_Handle_s* dead = nullptr;
  ASSERT_EQ(Tarv_CreateHandle(&dead), 0);
  ASSERT_EQ(Tarv_ReleaseHandle(dead), 0);
  Node node;
  ASSERT_EQ(Tarv_InsertTreeNode(handle, DataNode("abcd")), 0);
  apitest::NotProgramHolder other;
  Tarv_TreeNode* cmd = other.command;
  char buffer[64];
  uint32_t value = 0;
  Tarv_TreeNode* out = nullptr;
  TempFolder folder;
  const std::string path = folder.File("args.tarv");
  std::vector<Case> cases = {
      {"Create null out", [&] { return Tarv_CreateHandle(nullptr); }, 17},
      {"Release dead", [&] { return Tarv_ReleaseHandle(dead); }, 18},
      {"Insert dead", [&] { return Tarv_InsertTreeNode(dead, nullptr); }, 18},
      {"Insert null", [&] { return Tarv_InsertTreeNode(handle, nullptr); }, 17},
      {"Insert command", [&] { return Tarv_InsertTreeNode(handle, cmd); }, 19},
      {"Remove dead", [&] { return Tarv_RemoveTreeNode(dead, nullptr); }, 18},
      {"Remove null", [&] { return Tarv_RemoveTreeNode(handle, nullptr); }, 17},
      {"Remove command", [&] { return Tarv_RemoveTreeNode(handle, cmd); }, 19},
      {"Remove absent", [&] { return Tarv_RemoveTreeNode(handle, node); }, 0},
      {"SaveToFile dead", [&] { return Tarv_SaveToFile(dead, nullptr); }, 18},
      {"SaveToFile null path", [&] { return Tarv_SaveToFile(empty, nullptr); }, 17},
      {"SaveToFile no entries", [&] { return Tarv_SaveToFile(empty, path.c_str()); }, 16},
      {"GetBufferSize dead", [&] { return Tarv_GetBufferSize(dead, nullptr); }, 18},
      {"GetBufferSize null out", [&] { return Tarv_GetBufferSize(empty, nullptr); }, 17},
      {"GetBufferSize no entries", [&] { return Tarv_GetBufferSize(empty, &value); }, 16},
      {"SaveToBuffer dead", [&] { return Tarv_SaveToBuffer(dead, nullptr, 0); }, 18},
      {"SaveToBuffer null buffer", [&] { return Tarv_SaveToBuffer(empty, nullptr, 64); }, 17},
      {"SaveToBuffer size 0", [&] { return Tarv_SaveToBuffer(empty, buffer, 0); }, 17},
      {"SaveToBuffer no entries", [&] { return Tarv_SaveToBuffer(empty, buffer, 64); }, 16},
      {"SaveToBuffer too small", [&] { return Tarv_SaveToBuffer(handle, buffer, 4); }, 16},
      {"LoadByFile dead", [&] { return Tarv_LoadByFile(dead, nullptr); }, 18},
      {"LoadByFile null path", [&] { return Tarv_LoadByFile(handle, nullptr); }, 17},
      {"LoadByFile missing", [&] { return Tarv_LoadByFile(empty, "/nonexistent/file.tarv"); }, 16},
      {"LoadByBuffer dead", [&] { return Tarv_LoadByBuffer(dead, nullptr, 0); }, 18},
      {"LoadByBuffer null", [&] { return Tarv_LoadByBuffer(handle, nullptr, 8); }, 17},
      {"LoadByBuffer size 0", [&] { return Tarv_LoadByBuffer(handle, buffer, 0); }, 17},
      {"GetTreeNodeCount dead", [&] { return Tarv_GetTreeNodeCount(dead, nullptr); }, 18},
      {"GetTreeNodeCount null out", [&] { return Tarv_GetTreeNodeCount(handle, nullptr); }, 17},
      {"GetTreeNode dead", [&] { return Tarv_GetTreeNode(dead, 0, nullptr); }, 18},
      {"GetTreeNode null out", [&] { return Tarv_GetTreeNode(handle, 0, nullptr); }, 17},
  };
  apitest::RunCases(cases);
  {
    // An index past the end is refused without a message.
    Log log;
    EXPECT_EQ(Tarv_GetTreeNode(handle, 1, &out), 17);
    EXPECT_EQ(log.Count("invalid parameter"), 0);
  }
  EXPECT_EQ(empty.Count(), 0u);  // the failed load left the handle unchanged
}

TEST(HandleSave, FileAndBufferLoadIntoCopiesInOrder) {
  Handle saved;
  ASSERT_EQ(Tarv_InsertTreeNode(saved, DataNode("first")), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(saved, DataNode("second!")), 0);
  TempFolder folder;
  const std::string path = folder.File("two.tarv");
  ASSERT_EQ(Tarv_SaveToFile(saved, path.c_str()), 0);
  std::vector<char> buffer = SaveToBuffer(saved);

  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), buffer.size() + 17);  // the version header, then the same stream
  EXPECT_EQ(bytes.compare(0, 16, "Tarv Version 0.9"), 0);
  EXPECT_EQ(bytes.substr(17), std::string(buffer.begin(), buffer.end()));

  Handle fromFile, fromBuffer;
  ASSERT_EQ(Tarv_LoadByFile(fromFile, path.c_str()), 0);
  ASSERT_EQ(Tarv_LoadByBuffer(fromBuffer, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
  for (Tarv_Handle_s* loaded : {static_cast<Tarv_Handle_s*>(fromFile), static_cast<Tarv_Handle_s*>(fromBuffer)}) {
    uint32_t count = 0;
    ASSERT_EQ(Tarv_GetTreeNodeCount(loaded, &count), 0);
    ASSERT_EQ(count, 2u);
    Tarv_TreeNode* node = nullptr;
    ASSERT_EQ(Tarv_GetTreeNode(loaded, 0, &node), 0);
    EXPECT_NE(node, saved.At(0));
  }
  // The copies save to streams of the same size as the originals.
  EXPECT_EQ(SaveToBuffer(fromFile).size(), buffer.size());
  EXPECT_EQ(SaveToBuffer(fromBuffer).size(), buffer.size());
  // Loading again appends another copy of each.
  ASSERT_EQ(Tarv_LoadByBuffer(fromBuffer, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
  EXPECT_EQ(fromBuffer.Count(), 4u);
}

TEST(HandleSave, BufferOfExactlyTheSizeIsFilledOneByteLessRefused) {
  Handle handle;
  ASSERT_EQ(Tarv_InsertTreeNode(handle, DataNode("payload")), 0);
  uint32_t size = 0;
  ASSERT_EQ(Tarv_GetBufferSize(handle, &size), 0);
  // One byte more than the stream needs, filled with a marker. It must survive the save, which
  // shows that nothing is written past the given size.
  std::vector<char> buffer(size + 1, '\x5a');
  ASSERT_EQ(Tarv_SaveToBuffer(handle, buffer.data(), size), 0);
  EXPECT_EQ(buffer[size], '\x5a');
  // The memory is large enough here, so the refusal comes from the size argument alone.
  EXPECT_EQ(Tarv_SaveToBuffer(handle, buffer.data(), size - 1), 16);
}

// Whatever changes between the size query and the save, the save writes the
// programs as they are then, the same stream a save after a new size query
// writes.
TEST(HandleSave, SaveAfterTheSizeQueryWritesTheProgramsAsTheyAreThen) {
  // The lambdas capture nothing, so they convert to plain function pointers and get all they need
  // through the two parameters.
  const struct {
    const char* what;
    void (*change)(Tarv_Handle_s* handle, Tarv_TreeNode* first);
  } cases[] = {
      {"nothing", [](Tarv_Handle_s*, Tarv_TreeNode*) {}},
      {"data attached to a program",
       [](Tarv_Handle_s*, Tarv_TreeNode* first) { Tarv_TreeNodeAttachStaticData(first, "more", 4); }},
      {"a program inserted", [](Tarv_Handle_s* handle, Tarv_TreeNode*) { Tarv_InsertTreeNode(handle, DataNode("c")); }},
      {"a program removed and released",
       [](Tarv_Handle_s* handle, Tarv_TreeNode* first) {
         // Removal has to come first, as it hands the handle's reference back. Releasing first
         // would give up a reference the handle still counts on while the program is listed in it.
         Tarv_RemoveTreeNode(handle, first);
         Tarv_TreeNodeRelease(first);
       }},
  };
  for (const auto& c : cases) {
    Handle handle;
    // The handle owns this node once it is inserted. The pointer is kept just so that the change
    // can name the program.
    Tarv_TreeNode* first = DataNode("a");
    ASSERT_EQ(Tarv_InsertTreeNode(handle, first), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(handle, DataNode("b")), 0);
    uint32_t size = 0;
    // Queried before the change on purpose: a save that reused anything prepared here would write
    // the old programs.
    ASSERT_EQ(Tarv_GetBufferSize(handle, &size), 0);
    c.change(handle, first);
    // The 256 spare bytes leave room for the cases in which the change makes the stream longer
    // than the size just queried.
    std::vector<char> saved(size + 256);
    ASSERT_EQ(Tarv_SaveToBuffer(handle, saved.data(), static_cast<uint32_t>(saved.size())), 0) << c.what;
    std::vector<char> expected = SaveToBuffer(handle);
    // Must hold before the comparison below, which walks the whole expected stream and would
    // otherwise read past the end of saved. The bytes of saved after that stream are not compared.
    ASSERT_LE(expected.size(), saved.size()) << c.what;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.begin())) << c.what;
  }
}

TEST(HandleSave, BadHeaderAndTruncatedStreamsLeaveTheHandleUnchanged) {
  Handle saved;
  ASSERT_EQ(Tarv_InsertTreeNode(saved, DataNode("abcdefgh")), 0);
  std::vector<char> buffer = SaveToBuffer(saved);
  TempFolder folder;
  const std::string path = folder.File("bad.tarv");
  {
    std::ofstream file(path, std::ios::binary);
    file << "Xarv Version 0.9";
    file.put('\0');
    file.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  }
  Handle target;
  EXPECT_EQ(Tarv_LoadByFile(target, path.c_str()), 16);
  EXPECT_EQ(target.Count(), 0u);
  // A stream cut short either loads what it holds whole or changes nothing.
  for (size_t cut = 1; cut < buffer.size(); ++cut) {
    uint32_t before = target.Count();
    if (Tarv_LoadByBuffer(target, buffer.data(), static_cast<uint32_t>(cut)) != 0) {
      EXPECT_EQ(target.Count(), before) << cut;
    }
  }
}

TEST(HandleLoad, StreamHoldingAnObjectThatIsNotAProgramIsRefused) {
  // A program, then a flag, as top-level objects of one stream.
  void* stream = VQStream_Create();
  // The valid program goes in first. A load that inserted objects as it met them would leave one
  // program behind, so the count of 0 checks that a refused stream adds nothing.
  Tarv_TreeNode* program = DataNode("x");
  ASSERT_EQ(VQStream_Insert(stream, program), 0);
  void* flag = VQBool_Create(1);
  ASSERT_EQ(VQStream_Insert(stream, flag), 0);
  char* bytes = nullptr;
  int size = 0;
  ASSERT_EQ(VQStream_SaveToBuffer(stream, &bytes, &size), 0);
  Handle handle;
  EXPECT_EQ(Tarv_LoadByBuffer(handle, bytes, static_cast<uint32_t>(size)), 16);
  EXPECT_EQ(handle.Count(), 0u);
  // The stream function allocated this buffer and the caller frees it. The test also releases the
  // flag and the program itself, since inserting into a stream, unlike inserting into a handle,
  // does not take over the caller's reference.
  delete[] bytes;
  VQStream_Release(stream);
  VQBool_Release(flag);
  Tarv_TreeNodeRelease(program);
}

TEST(HandleInsert, AProgramIsInsertedOnceIntoAHandle) {
  Handle handle;
  Tarv_TreeNode* node = DataNode("once");
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
  {
    Log log;
    // The refused insertion takes no reference, so the node still belongs to the handle once and
    // the test has nothing to release.
    EXPECT_EQ(Tarv_InsertTreeNode(handle, node), 17);
    EXPECT_EQ(log.Count("invalid parameter"), 1);
  }
  EXPECT_EQ(handle.Count(), 1u);
  uint32_t size = 0;
  EXPECT_EQ(Tarv_GetBufferSize(handle, &size), 0);
}

TEST(HandleInsert, TwoHandlesHoldAReferenceEach) {
  Tarv_TreeNode* node = DataNode("shared");
  // A raw handle rather than the Handle wrapper, because it is released in the middle of the test.
  Tarv_Handle_s* first = nullptr;
  ASSERT_EQ(Tarv_CreateHandle(&first), 0);
  Handle second;
  ASSERT_EQ(Tarv_InsertTreeNode(first, node), 0);
  // The test adds no reference of its own between the two insertions, yet the node must outlive
  // the release of the first handle.
  ASSERT_EQ(Tarv_InsertTreeNode(second, node), 0);
  ASSERT_EQ(Tarv_ReleaseHandle(first), 0);
  // Still alive in the second handle: it saves and runs.
  std::vector<char> buffer = SaveToBuffer(second);
  EXPECT_FALSE(buffer.empty());
  EXPECT_EQ(Tarv_Run(second, VQ_PROGRAM_EXECUTE, node), 0);
}

TEST(HandleRemove, HandsTheReferenceBackAndClearsNothingElse) {
  Handle handle;
  Tarv_TreeNode* a = DataNode("a");
  Tarv_TreeNode* b = DataNode("b");
  ASSERT_EQ(Tarv_InsertTreeNode(handle, a), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, b), 0);
  ASSERT_EQ(Tarv_RemoveTreeNode(handle, a), 0);
  EXPECT_EQ(handle.Count(), 1u);
  // The remaining program moves down to index 0, so indexes obtained before a removal are no
  // longer valid.
  EXPECT_EQ(handle.At(0), b);
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, a), 16);  // no longer an entry
  EXPECT_EQ(Tarv_TreeNodeRelease(a), 0);                   // the caller's again
  // Reinserted after removal: the handle takes the reference over again.
  Tarv_TreeNode* c = DataNode("c");
  ASSERT_EQ(Tarv_InsertTreeNode(handle, c), 0);
  ASSERT_EQ(Tarv_RemoveTreeNode(handle, c), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, c), 0);
  // The two entries are b and c. Both belong to the handle again, so the test releases neither.
  EXPECT_EQ(handle.Count(), 2u);
}
