// Tree nodes and the recording stack, through the public header.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "TempFolder.h"

using apitest::Case;
using apitest::Handle;
using apitest::Log;
using apitest::Node;

namespace {}  // namespace

TEST(TreeNodeArguments, EveryRefusedArgumentInCheckOrder) {
  apitest::NotProgramHolder other;
  Tarv_TreeNode* cmd = other.command;
  Node node;
  Node child;
  char bytes[8] = {};
  Tarv_MemoryCopy_s desc = {};
  Tarv_TreeNode* out = nullptr;
  Tarv_Command* asCommand = reinterpret_cast<Tarv_Command*>(child.get());
  TempFolder folder;
  const std::string path = folder.File("tree.json");
  std::vector<Case> cases = {
      {"Create null out", [&] { return Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, nullptr); }, 17},
      {"Release null", [&] { return Tarv_TreeNodeRelease(nullptr); }, 17},
      {"Release command", [&] { return Tarv_TreeNodeRelease(cmd); }, 19},
      {"AttachNode null node", [&] { return Tarv_TreeNodeAttachNode(nullptr, asCommand); }, 17},
      {"AttachNode null command", [&] { return Tarv_TreeNodeAttachNode(node, nullptr); }, 17},
      {"AttachNode into command", [&] { return Tarv_TreeNodeAttachNode(cmd, asCommand); }, 19},
      {"DeAttachNode null node", [&] { return Tarv_TreeNodeDeAttachNode(nullptr, asCommand); }, 17},
      {"DeAttachNode null command", [&] { return Tarv_TreeNodeDeAttachNode(node, nullptr); }, 17},
      {"DeAttachNode from command", [&] { return Tarv_TreeNodeDeAttachNode(cmd, asCommand); }, 19},
      {"HostPtr null node", [&] { return Tarv_TreeNodeAttachHostPtr(nullptr, 1, 0, bytes, 8); }, 17},
      {"HostPtr source 3", [&] { return Tarv_TreeNodeAttachHostPtr(node, 3, 0, bytes, 8); }, 17},
      {"HostPtr null ptr, source 0", [&] { return Tarv_TreeNodeAttachHostPtr(node, 0, 0, nullptr, 8); }, 17},
      {"HostPtr size 0", [&] { return Tarv_TreeNodeAttachHostPtr(node, 1, 0, bytes, 0); }, 17},
      {"HostPtr command", [&] { return Tarv_TreeNodeAttachHostPtr(cmd, 1, 0, bytes, 8); }, 19},
      {"StaticData null node", [&] { return Tarv_TreeNodeAttachStaticData(nullptr, bytes, 8); }, 17},
      {"StaticData null ptr", [&] { return Tarv_TreeNodeAttachStaticData(node, nullptr, 8); }, 17},
      {"StaticData size 0", [&] { return Tarv_TreeNodeAttachStaticData(node, bytes, 0); }, 17},
      {"StaticData command", [&] { return Tarv_TreeNodeAttachStaticData(cmd, bytes, 8); }, 19},
      {"DataCopy null node", [&] { return Tarv_TreeNodeAttachDataCopy(nullptr, 0, bytes, bytes, &desc); }, 17},
      {"DataCopy kind 2", [&] { return Tarv_TreeNodeAttachDataCopy(node, 2, bytes, bytes, &desc); }, 17},
      {"DataCopy null dst", [&] { return Tarv_TreeNodeAttachDataCopy(node, 0, nullptr, bytes, &desc); }, 17},
      {"DataCopy null src", [&] { return Tarv_TreeNodeAttachDataCopy(node, 0, bytes, nullptr, &desc); }, 17},
      {"DataCopy null desc", [&] { return Tarv_TreeNodeAttachDataCopy(node, 0, bytes, bytes, nullptr); }, 17},
      {"DataCopy command", [&] { return Tarv_TreeNodeAttachDataCopy(cmd, 0, bytes, bytes, &desc); }, 19},
      {"DataCopy kind 1", [&] { return Tarv_TreeNodeAttachDataCopy(node, 1, bytes, bytes, &desc); }, 3},
      {"Commands null node", [&] { return Tarv_TreeNodeAttachCommands(nullptr, 0, child); }, 17},
      {"Commands kind 2", [&] { return Tarv_TreeNodeAttachCommands(node, 2, child); }, 17},
      {"Commands null program", [&] { return Tarv_TreeNodeAttachCommands(node, 0, nullptr); }, 17},
      {"Commands command", [&] { return Tarv_TreeNodeAttachCommands(cmd, 0, child); }, 19},
      {"Commands kind -1", [&] { return Tarv_TreeNodeAttachCommands(node, -1, child); }, 0},
      {"Commands kind 0 without queue", [&] { return Tarv_TreeNodeAttachCommands(node, 0, child); }, 26},
      {"Dump null node", [&] { return Tarv_TreeNodeDumpJsonFile(nullptr, path.c_str()); }, 17},
      {"Dump command, null path", [&] { return Tarv_TreeNodeDumpJsonFile(cmd, nullptr); }, 19},
      {"Dump null path", [&] { return Tarv_TreeNodeDumpJsonFile(node, nullptr); }, 17},
      {"Dump unwritable path", [&] { return Tarv_TreeNodeDumpJsonFile(node, "/nonexistent-dir/x.json"); }, 27},
      {"Push null", [&] { return Tarv_TreeNodePushStack(nullptr); }, 17},
      {"Push command", [&] { return Tarv_TreeNodePushStack(cmd); }, 19},
      {"GetTop null out", [&] { return Tarv_TreeNodeGetTop(nullptr); }, 17},
      {"GetTop", [&] { return Tarv_TreeNodeGetTop(&out); }, 0},
  };
  apitest::RunCases(cases);
}

// With recording off a push answers 1 whatever it is given. The null node shows the order of the
// checks: with recording on, the same call answers 17.
TEST(TreeNodeStack, PushRefusedWhileDisabledBeforeTheNodeIsLookedAt) {
  ASSERT_EQ(Tarv_SetEnable(false), 0);
  // Starts as the opposite of the expected answer, so a call that stored nothing would be noticed.
  bool enabled = true;
  EXPECT_EQ(Tarv_GetEnable(&enabled), 0);
  EXPECT_FALSE(enabled);
  {
    // Limits the log check to this one push: a null that had been examined would have left an
    // "invalid parameter" line.
    Log log;
    EXPECT_EQ(Tarv_TreeNodePushStack(nullptr), 1);
    EXPECT_EQ(log.Count("invalid parameter"), 0);
  }
  Node node;
  EXPECT_EQ(Tarv_TreeNodePushStack(node), 1);
  // A non-null start value shows that GetTop really stores null for an empty stack instead of
  // leaving the output alone.
  Tarv_TreeNode* top = reinterpret_cast<Tarv_TreeNode*>(1);
  EXPECT_EQ(Tarv_TreeNodeGetTop(&top), 0);
  EXPECT_EQ(top, nullptr);
  // The switch outlasts this test, and the tests below expect their pushes to answer 0, so it has
  // to be on again.
  ASSERT_EQ(Tarv_SetEnable(true), 0);
  EXPECT_EQ(Tarv_GetEnable(&enabled), 0);
  EXPECT_TRUE(enabled);
}

// Follows the stack through a, then a and b, then a, then nothing. The top is b after both pushes,
// a after one pop and null after two.
TEST(TreeNodeStack, TopFollowsPushAndPop) {
  Node a, b;
  Tarv_TreeNode* top = nullptr;
  ASSERT_EQ(Tarv_TreeNodePushStack(a), 0);
  ASSERT_EQ(Tarv_TreeNodePushStack(b), 0);
  // A node pushed keeps recording when recording is disabled afterwards.
  ASSERT_EQ(Tarv_SetEnable(false), 0);
  // Asked while recording is off: the switch stops new pushes but does not hide or drop what is
  // already on the stack.
  EXPECT_EQ(Tarv_TreeNodeGetTop(&top), 0);
  EXPECT_EQ(top, b.get());
  ASSERT_EQ(Tarv_SetEnable(true), 0);
  EXPECT_EQ(Tarv_TreeNodePopStack(), 0);
  EXPECT_EQ(Tarv_TreeNodeGetTop(&top), 0);
  EXPECT_EQ(top, a.get());
  EXPECT_EQ(Tarv_TreeNodePopStack(), 0);
  EXPECT_EQ(Tarv_TreeNodeGetTop(&top), 0);
  EXPECT_EQ(top, nullptr);
  EXPECT_EQ(Tarv_TreeNodePopStack(), 0);  // an empty stack stays empty
}

// Counts references by hand, which is why it uses a raw pointer. Creation gives one, the push adds
// a second, the release takes the creator's away and the pop ends the last. The node must not be
// used after the pop.
TEST(TreeNodeStack, PushedNodeOutlivesItsCreatorsRelease) {
  Tarv_TreeNode* node = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &node), 0);
  ASSERT_EQ(Tarv_TreeNodePushStack(node), 0);
  ASSERT_EQ(Tarv_TreeNodeRelease(node), 0);
  Tarv_TreeNode* top = nullptr;
  EXPECT_EQ(Tarv_TreeNodeGetTop(&top), 0);
  EXPECT_EQ(top, node);
  char bytes[4] = {1, 2, 3, 4};
  // Writes to the node after its creator let go; without a reference held by the stack this would
  // touch freed memory.
  EXPECT_EQ(Tarv_TreeNodeAttachStaticData(top, bytes, sizeof bytes), 0);
  EXPECT_EQ(Tarv_TreeNodePopStack(), 0);  // the stack's reference was the last
}

// Builds the chain parent, child, grandchild and tries to close it into a loop at each level. A
// loop would leave a walk down the tree without an end, so attaching has to look through all
// descendants of the node being attached, not just its direct children.
TEST(TreeNodeAttach, NodeIntoItselfOrItsDescendantIsRefused) {
  Node parent, child, grandchild;
  auto cmd = [](Tarv_TreeNode* node) { return reinterpret_cast<Tarv_Command*>(node); };
  ASSERT_EQ(Tarv_TreeNodeAttachNode(parent, cmd(child)), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachNode(child, cmd(grandchild)), 0);
  Log log;
  EXPECT_EQ(Tarv_TreeNodeAttachNode(parent, cmd(parent)), 17);
  // The parent is two levels above here, so comparing only neighbours would miss it.
  EXPECT_EQ(Tarv_TreeNodeAttachNode(grandchild, cmd(parent)), 17);
  EXPECT_EQ(Tarv_TreeNodeAttachNode(child, cmd(parent)), 17);
  // Cuts the chain between parent and child. Child still holds grandchild, so the next attach
  // yields child, grandchild, parent, which has no loop.
  EXPECT_EQ(Tarv_TreeNodeDeAttachNode(parent, cmd(child)), 0);
  EXPECT_EQ(Tarv_TreeNodeAttachNode(grandchild, cmd(parent)), 0);  // no longer an ancestor
}

// An attached host pointer joins an existing command of the same source if the tree has one, even
// in a nested node; otherwise the node gets a new command. The order number then tells the
// pointers within one source apart.
TEST(TreeNodeAttach, HostPointersGoToTheFirstTensorCommandOfTheirSource) {
  Node node, nested;
  char in0[4], in1[4], out0[4];
  ASSERT_EQ(Tarv_TreeNodeAttachNode(node, reinterpret_cast<Tarv_Command*>(nested.get())), 0);
  // Must come before the output attached to the outer node below: that one lands in the nested
  // command only because the command already exists.
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(nested, E_TARV_HOST_SOURCE_OUTPUT, 0, out0, 4), 0);
  EXPECT_EQ(Tarv_TreeNodeAttachHostPtr(node, 0, 0, in0, 4), 0);  // binds nothing
  EXPECT_EQ(Tarv_TreeNodeAttachHostPtr(node, -1, 0, in0, 4), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 0, in0, 4), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 1, in1, 4), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_OUTPUT, 1, out0, 4), 0);
  // Both inputs reach one input command, both outputs the nested one: a
  // binding of each order through the handle finds them there.
  Handle handle;
  // The root leaves its wrapper, as the handle takes it over. The nested node stays in its own
  // wrapper and can still be named in the last check.
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
  Tarv_TreeNode* root = handle.At(0);
  char live[4];
  EXPECT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_INPUT, 0, live), 0);
  EXPECT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_INPUT, 1, live), 0);
  // Output 0 was attached through the nested node and output 1 through the outer one, yet both are
  // found from the root.
  EXPECT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_OUTPUT, 0, live), 0);
  EXPECT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_OUTPUT, 1, live), 0);
  // The inputs went to the outer node, so a search that starts at the nested one finds no input
  // and answers 16.
  EXPECT_EQ(Tarv_SetHostPtr(handle, nested, E_TARV_HOST_SOURCE_INPUT, 0, live), 16);
}

TEST(TreeNodeDump, WritesTheTreeAsJson) {
  Node node;
  char bytes[4] = {};
  ASSERT_EQ(Tarv_TreeNodeAttachStaticData(node, bytes, 4), 0);
  TempFolder folder;
  const std::string path = folder.File("dump.json");
  ASSERT_EQ(Tarv_TreeNodeDumpJsonFile(node, path.c_str()), 0);
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("CProgram"), std::string::npos);
  EXPECT_NE(text.find("CStaticData"), std::string::npos);
}

namespace {

// src -> dst through the bound memory of input 0 and output 0, in a node
// of its own inside root.
struct CopyTree {
  // These two arrays give the addresses used while the tree is recorded. They stay zero, so a run
  // that read or wrote them instead of the bound memory would leave the caller's out without the
  // values of in.
  float recordedIn[4] = {};
  float recordedOut[4] = {};
  Node root{VQ_PROGRAM_ANY};
  Node once{VQ_PROGRAM_EXECUTE};
  // Uses EXPECT throughout because the fatal ASSERT macros return from the function, which a
  // constructor does not allow. A failed step is reported and the rest still runs.
  CopyTree() {
    EXPECT_EQ(Tarv_TreeNodeAttachHostPtr(root, E_TARV_HOST_SOURCE_INPUT, 0, recordedIn, sizeof recordedIn), 0);
    EXPECT_EQ(Tarv_TreeNodeAttachHostPtr(root, E_TARV_HOST_SOURCE_OUTPUT, 0, recordedOut, sizeof recordedOut), 0);
    // The size is in bytes: four floats of 4 bytes make 16, the whole array.
    Tarv_MemoryCopy_s desc = {sizeof recordedIn, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    // The destination comes before the source here, as in memcpy.
    EXPECT_EQ(Tarv_TreeNodeAttachDataCopy(once, 0, recordedOut, recordedIn, &desc), 0);
    EXPECT_EQ(Tarv_TreeNodeAttachNode(root, reinterpret_cast<Tarv_Command*>(once.get())), 0);
  }
};

// Binds input 0 to in and output 0 to out for node.
void BindInOut(Tarv_Handle_s* handle, Tarv_TreeNode* node, float* in, float* out) {
  // A failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_EQ(Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_INPUT, 0, in), 0);
  ASSERT_EQ(Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_OUTPUT, 0, out), 0);
}

// Hands the tree's root to the handle and binds it.
void InsertAndBind(CopyTree& tree, Tarv_Handle_s* handle, float* in, float* out, Tarv_TreeNode** root) {
  *root = tree.root.release();
  // The wrapper in the tree is empty from here on; the caller works with the raw root, which is
  // valid as long as the handle keeps it.
  ASSERT_EQ(Tarv_InsertTreeNode(handle, *root), 0);
  ASSERT_NO_FATAL_FAILURE(BindInOut(handle, *root, in, out));
}

}  // namespace

// Watches out[0] while in[0] changes. The runs give 1, then still 1 although in[0] is 9, then 9
// after a reset. A skipped node is no error: the run still answers 0.
TEST(TreeNodeRunOnce, KindOneRunsTheNodeOnceUntilReset) {
  CopyTree tree;
  // The condition is set on the inner node and names that same node as its program. The root has
  // no condition, so it is entered on every run and only the copy is skipped.
  ASSERT_EQ(Tarv_TreeNodeAttachCommands(tree.once, 1, tree.once), 0);
  Handle handle;
  float in[4] = {1, 2, 3, 4}, out[4] = {};
  Tarv_TreeNode* root = nullptr;
  ASSERT_NO_FATAL_FAILURE(InsertAndBind(tree, handle, in, out, &root));

  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, root), 0);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);  // the first run copies

  in[0] = 9;
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, root), 0);
  EXPECT_EQ(out[0], 1);  // already ran: not again

  ASSERT_EQ(Tarv_Reset(handle, root), 0);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, root), 0);
  EXPECT_EQ(out[0], 9);  // a reset lets it run once more

  // The condition travels with a saved tree.
  Handle loaded;
  ASSERT_NO_FATAL_FAILURE(apitest::CopyByBuffer(handle, loaded));
  Tarv_TreeNode* copy = loaded.At(0);
  // The loaded tree is bound separately, to the same two arrays, so its runs show in out as well.
  ASSERT_NO_FATAL_FAILURE(BindInOut(loaded, copy, in, out));
  // The node had already run when its tree was saved, so the copy is reset to start from a known
  // state. The next runs then give 5 and again 5, although in[0] has become 6.
  ASSERT_EQ(Tarv_Reset(loaded, copy), 0);
  in[0] = 5;
  ASSERT_EQ(Tarv_Run(loaded, VQ_PROGRAM_EXECUTE, copy), 0);
  EXPECT_EQ(out[0], 5);
  in[0] = 6;
  ASSERT_EQ(Tarv_Run(loaded, VQ_PROGRAM_EXECUTE, copy), 0);
  EXPECT_EQ(out[0], 5);
}

// The counterpart to the test above: the same tree without the condition copies on both runs, so
// out[0] goes from 1 to 9 with no reset between them.
TEST(TreeNodeRunOnce, WithoutKindOneTheNodeRunsEveryTime) {
  CopyTree tree;
  Handle handle;
  float in[4] = {1, 2, 3, 4}, out[4] = {};
  Tarv_TreeNode* root = nullptr;
  ASSERT_NO_FATAL_FAILURE(InsertAndBind(tree, handle, in, out, &root));
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, root), 0);
  in[0] = 9;
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, root), 0);
  EXPECT_EQ(out[0], 9);
}
