// Binding, run, reset and the settings functions, through the public header.
#include <string>
#include <vector>

#include "ApiTest.h"

using apitest::Case;
using apitest::Handle;
using apitest::Log;
using apitest::Node;

namespace {

// Callbacks with the signatures that Tarv_SetFunc4Fd takes. The tests that pass them do not run a
// program, so their results carry no meaning here.
int AllocFd(size_t, void*) { return -1; }
bool IsProtected(int, void*) { return false; }
void FreeFd(int, void*) {}

}  // namespace

// Where several arguments are bad at once, the code returned shows which check comes first. For
// Tarv_SetHostPtr a dead handle gives 18, then source 3 or a null pointer 17, then a null node or
// a command 19, then a program without tensors 16. Tarv_Run and Tarv_Reset differ: there a null
// node gives 17.
TEST(BindingArguments, EveryRefusedArgumentInCheckOrder) {
  apitest::NotProgramHolder other;
  Tarv_TreeNode* cmd = other.command;
  Handle handle;
  // Released at once, dead keeps its old value, which is a handle the library no longer knows. The
  // cases pair it with other bad arguments to show that the handle is checked before them.
  Tarv_Handle_s* dead = nullptr;
  ASSERT_EQ(Tarv_CreateHandle(&dead), 0);
  ASSERT_EQ(Tarv_ReleaseHandle(dead), 0);
  Node node;
  char bytes[4];
  // The lambdas capture by reference and run later in RunCases, so the locals above must stay in
  // scope until then. Source 0 succeeds on a program without tensors, whereas sources 1 and 2 give
  // 16, and resetting a program that the handle does not hold succeeds as well.
  std::vector<Case> cases = {
      {"SetHostPtr dead", [&] { return Tarv_SetHostPtr(dead, nullptr, 3, 0, nullptr); }, 18},
      {"SetHostPtr source 3", [&] { return Tarv_SetHostPtr(handle, node, 3, 0, bytes); }, 17},
      {"SetHostPtr null ptr", [&] { return Tarv_SetHostPtr(handle, nullptr, 1, 0, nullptr); }, 17},
      {"SetHostPtr null node", [&] { return Tarv_SetHostPtr(handle, nullptr, 1, 0, bytes); }, 19},
      {"SetHostPtr command", [&] { return Tarv_SetHostPtr(handle, cmd, 1, 0, bytes); }, 19},
      {"SetHostPtr no inputs", [&] { return Tarv_SetHostPtr(handle, node, 1, 0, bytes); }, 16},
      {"SetHostPtr no outputs", [&] { return Tarv_SetHostPtr(handle, node, 2, 0, bytes); }, 16},
      {"SetHostPtr source 0", [&] { return Tarv_SetHostPtr(handle, node, 0, 0, bytes); }, 0},
      {"SetFd dead", [&] { return Tarv_SetFd(dead, nullptr, 3, 0, -1, false); }, 18},
      {"SetFd source 3", [&] { return Tarv_SetFd(handle, node, 3, 0, 0, false); }, 17},
      {"SetFd fd -1", [&] { return Tarv_SetFd(handle, nullptr, 1, 0, -1, false); }, 17},
      {"SetFd null node", [&] { return Tarv_SetFd(handle, nullptr, 1, 0, 0, false); }, 19},
      {"SetFd command", [&] { return Tarv_SetFd(handle, cmd, 1, 0, 0, false); }, 19},
      {"SetFd no outputs", [&] { return Tarv_SetFd(handle, node, 2, 0, 0, true); }, 16},
      {"Run dead", [&] { return Tarv_Run(dead, VQ_PROGRAM_EXECUTE, nullptr); }, 18},
      {"Run null node", [&] { return Tarv_Run(handle, VQ_PROGRAM_EXECUTE, nullptr); }, 17},
      {"Run command", [&] { return Tarv_Run(handle, VQ_PROGRAM_EXECUTE, cmd); }, 19},
      {"Run no entries", [&] { return Tarv_Run(handle, VQ_PROGRAM_EXECUTE, node); }, 16},
      {"Reset dead", [&] { return Tarv_Reset(dead, nullptr); }, 18},
      {"Reset null node", [&] { return Tarv_Reset(handle, nullptr); }, 17},
      {"Reset command", [&] { return Tarv_Reset(handle, cmd); }, 19},
      {"Reset outside the handle", [&] { return Tarv_Reset(handle, node); }, 0},
  };
  apitest::RunCases(cases);
}

// Orders 0 and 1 are attached and 5 is asked for. The failed binding must change nothing: the
// buffer size is the same before and after, and the program still runs.
TEST(BindingRun, MissedOrderLeavesTheTensorsAsTheyWere) {
  Handle handle;
  Tarv_TreeNode* node = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &node), 0);
  char in0[4], in1[4];
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 0, in0, 4), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 1, in1, 4), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
  uint32_t before = 0, after = 0;
  ASSERT_EQ(Tarv_GetBufferSize(handle, &before), 0);
  char live[4];
  {
    Log log;
    EXPECT_EQ(Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_INPUT, 5, live), 16);
    EXPECT_EQ(log.Count("CDynamicData not found, CInputTensors order(5) is incorrect"), 1);
  }
  ASSERT_EQ(Tarv_GetBufferSize(handle, &after), 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, node), 0);
}

TEST(BindingRun, BindingAnotherProgramFindsItsOwnTensors) {
  // Bound through one handle, each program's input reaches its own copy.
  Handle handle;
  std::vector<Tarv_TreeNode*> nodes;
  float recordedIn[2][1], recordedOut[2][1];
  // Both programs number their input and output 0, so source and order alone cannot tell the
  // tensors apart and the program named in the binding must decide. The descriptor copies one
  // block of 4 bytes, a single float, from recordedIn to recordedOut.
  for (int i = 0; i < 2; ++i) {
    Tarv_TreeNode* node = nullptr;
    ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &node), 0);
    ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, 1, 0, recordedIn[i], 4), 0);
    ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, 2, 0, recordedOut[i], 4), 0);
    Tarv_MemoryCopy_s desc = {4, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    ASSERT_EQ(Tarv_TreeNodeAttachDataCopy(node, 0, recordedOut[i], recordedIn[i], &desc), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
    nodes.push_back(node);
  }
  float in[2] = {3, 4}, out[2] = {0, 0};
  // All bindings are made before the first run, so one that landed in the wrong program would show
  // as a swapped or missing 3 or 4.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Tarv_SetHostPtr(handle, nodes[i], 1, 0, &in[i]), 0);
    ASSERT_EQ(Tarv_SetHostPtr(handle, nodes[i], 2, 0, &out[i]), 0);
  }
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, nodes[i]), 0);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 4);
  // A program taken out and put back is found anew, not through what was
  // noted when it was bound before.
  ASSERT_EQ(Tarv_RemoveTreeNode(handle, nodes[0]), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, nodes[0]), 0);
  // A new value is needed, since 3 is already in out[0]. The output is not bound again: 7 arriving
  // there shows that its earlier binding outlived the removal.
  in[0] = 7;
  ASSERT_EQ(Tarv_SetHostPtr(handle, nodes[0], 1, 0, &in[0]), 0);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, nodes[0]), 0);
  EXPECT_EQ(out[0], 7);
}

// A dead handle gives 18 before a bad argument gives 17. 26 means that no matching entry was found
// or, in the compatibility check, that the entry records no context. A null node selects every
// entry, which fails on the empty handle and succeeds on the one that holds entry. Null callbacks
// are accepted.
TEST(SettingsArguments, EveryRefusedArgumentInCheckOrder) {
  apitest::NotProgramHolder other;
  Tarv_TreeNode* cmd = other.command;
  Handle handle, empty;
  Tarv_Handle_s* dead = nullptr;
  ASSERT_EQ(Tarv_CreateHandle(&dead), 0);
  ASSERT_EQ(Tarv_ReleaseHandle(dead), 0);
  Node outside;
  Tarv_TreeNode* entry = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_INIT, &entry), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, entry), 0);
  cl_context_properties props[2] = {1, 2};
  std::vector<Case> cases = {
      {"GetEnable null", [&] { return Tarv_GetEnable(nullptr); }, 17},
      {"SetDebugLevel -1", [&] { return Tarv_SetDebugLevel(-1); }, 17},
      {"SetDebugLevel 6", [&] { return Tarv_SetDebugLevel(6); }, 17},
      {"SetControl bit 32", [&] { return Tarv_SetControl(nullptr, 32, 1); }, 17},
      {"SetControl bit 4096", [&] { return Tarv_SetControl(nullptr, 4096, 0); }, 17},
      {"ExtendedProp dead", [&] { return Tarv_SetCLContextExtendedProp(dead, nullptr, 0, nullptr); }, 18},
      {"ExtendedProp null", [&] { return Tarv_SetCLContextExtendedProp(handle, nullptr, 2, nullptr); }, 17},
      {"ExtendedProp count 0", [&] { return Tarv_SetCLContextExtendedProp(handle, props, 0, nullptr); }, 17},
      {"ExtendedProp count -1", [&] { return Tarv_SetCLContextExtendedProp(handle, props, -1, nullptr); }, 17},
      {"ExtendedProp no entries", [&] { return Tarv_SetCLContextExtendedProp(empty, props, 2, nullptr); }, 26},
      {"ExtendedProp not an entry", [&] { return Tarv_SetCLContextExtendedProp(handle, props, 2, outside); }, 26},
      {"ExtendedProp all", [&] { return Tarv_SetCLContextExtendedProp(handle, props, 2, nullptr); }, 0},
      {"ExtendedProp entry", [&] { return Tarv_SetCLContextExtendedProp(handle, props, 2, entry); }, 0},
      {"Func4Fd dead", [&] { return Tarv_SetFunc4Fd(dead, nullptr, nullptr, nullptr, nullptr, nullptr); }, 18},
      {"Func4Fd no entries", [&] { return Tarv_SetFunc4Fd(empty, AllocFd, IsProtected, FreeFd, nullptr, nullptr); },
       26},
      {"Func4Fd not an entry", [&] { return Tarv_SetFunc4Fd(handle, AllocFd, IsProtected, FreeFd, nullptr, outside); },
       26},
      {"Func4Fd null callbacks", [&] { return Tarv_SetFunc4Fd(handle, nullptr, nullptr, nullptr, nullptr, nullptr); },
       0},
      {"Compatibility dead", [&] { return Tarv_CheckDriverCompatibility(dead, nullptr); }, 18},
      {"Compatibility null node", [&] { return Tarv_CheckDriverCompatibility(handle, nullptr); }, 17},
      {"Compatibility command", [&] { return Tarv_CheckDriverCompatibility(handle, cmd); }, 19},
      {"Compatibility no context", [&] { return Tarv_CheckDriverCompatibility(handle, entry); }, 26},
  };
  apitest::RunCases(cases);
}

TEST(Settings, DebugLevelsAreMasksOfTheLowBits) {
  // Level n gives the mask with its low n + 1 bits set: level 2 gives 0x7 and level 5 gives 0x3f.
  const char* masks[] = {"0x1", "0x3", "0x7", "0xf", "0x1f", "0x3f"};
  for (int level = 0; level <= 5; ++level) {
    Log log(5);
    ASSERT_EQ(Tarv_SetDebugLevel(level), 0);
    std::vector<std::string> lines = log.Lines();
    // The mask change is logged at warning level, seen from level 2 on.
    if (level >= 2) {
      ASSERT_FALSE(lines.empty()) << level;
      EXPECT_NE(lines.back().find(std::string("Set debug level (") + masks[level] + ")"), std::string::npos)
          << lines.back();
    }
  }
}

// The second argument is a bit number and the third is on or off, with 7 counting as on. The bits
// add up in state that outlasts each call: bits 1 and 2 give 0x6, clearing bit 1 leaves 0x4, and
// bit 31 makes it 0x80000004.
TEST(Settings, ControlBitsSetAndClearOneAtATime) {
  Log log(3);
  ASSERT_EQ(Tarv_SetControl(nullptr, 1, 1), 0);
  ASSERT_EQ(Tarv_SetControl(nullptr, 2, 7), 0);
  EXPECT_EQ(log.Count("Set control (0x6), flags(2), BIT(flags)(4)"), 1);
  ASSERT_EQ(Tarv_SetControl(nullptr, 1, 0), 0);
  EXPECT_EQ(log.Count("Set control (0x4), flags(1), BIT(flags)(2)"), 1);
  ASSERT_EQ(Tarv_SetControl(nullptr, 31, 1), 0);
  EXPECT_EQ(log.Count("Set control (0x80000004), flags(31), BIT(flags)(2147483648)"), 1);
  EXPECT_EQ(Tarv_SetControl(nullptr, 32, 1), 17);
  ASSERT_EQ(Tarv_SetControl(nullptr, 31, 0), 0);
  EXPECT_EQ(log.Count("Set control (0x4), flags(31)"), 1);  // bit 32 changed nothing
  // Clears the last bit still set, so the control state goes back to 0 for tests that run later in
  // this process.
  ASSERT_EQ(Tarv_SetControl(nullptr, 2, 0), 0);
}

// With a null node the call goes through all three entries and logs each index once. Naming
// nodes[1] logs index 1 and not 0, while the list size stays 3: the entry is picked out of the
// full list, numbered in insertion order.
TEST(Settings, SelectedEntriesAreLoggedByIndex) {
  Handle handle;
  std::vector<Tarv_TreeNode*> nodes(3);
  for (Tarv_TreeNode*& node : nodes) {
    ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &node), 0);
    ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
  }
  cl_context_properties props[3] = {5, 6, 0};
  Log log(3);
  ASSERT_EQ(Tarv_SetCLContextExtendedProp(handle, props, 3, nullptr), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log.Count("Tarv_SetCLContextExtendedProp: i(" + std::to_string(i) + ")"), 1);
  ASSERT_EQ(Tarv_SetFunc4Fd(handle, AllocFd, IsProtected, FreeFd, nullptr, nodes[1]), 0);
  EXPECT_EQ(log.Count("Tarv_SetFunc4Fd: i(1)"), 1);
  EXPECT_EQ(log.Count("Tarv_SetFunc4Fd: i(0)"), 0);
  EXPECT_EQ(log.Count("Tarv_SetFunc4Fd kProgramList size(3)"), 1);
}

namespace {
// Declared with Tarv_TreeNode* because the tests here hold programs through that type. A name with
// C linkage carries no parameter types, so the linker cannot notice a mismatch and the list must
// be kept in step by hand.
extern "C" int VQProgram_AttachCLCreateContext(Tarv_TreeNode* program, const cl_context_properties* properties,
                                               cl_uint num_devices, const cl_device_id* devices, cl_context context);
}  // namespace

TEST(Compatibility, RecordedContextWithoutDevicesCannotReplay) {
  // The lower-level attach function records whatever it is given: here a
  // context creation with no device, which no replay could re-create.
  Handle handle;
  Tarv_TreeNode* node = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_INIT, &node), 0);
  ASSERT_EQ(VQProgram_AttachCLCreateContext(node, nullptr, 0, nullptr, reinterpret_cast<cl_context>(0x10)), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node), 0);
  Log log(3);
  // An entry without any context command gives 26 instead of 25. The count of 1 in the log shows
  // that the context was found, so the refusal comes from its empty device list.
  EXPECT_EQ(Tarv_CheckDriverCompatibility(handle, node), 25);
  EXPECT_EQ(log.Count("CCLCreateContext node count(1)"), 1);
}

TEST(BindingRun, TensorsDeletedAfterABindingAreNotReachedAgain) {
  // The input tensors sit in a nested program that is bound once, then
  // detached and deleted: the next binding searches the program anew.
  Handle handle;
  Tarv_TreeNode *root = nullptr, *nested = nullptr;
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &root), 0);
  ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &nested), 0);
  char recorded[4], live[4];
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(nested, E_TARV_HOST_SOURCE_INPUT, 0, recorded, 4), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachNode(root, reinterpret_cast<Tarv_Command*>(nested)), 0);
  ASSERT_EQ(Tarv_TreeNodeRelease(nested), 0);  // the root holds it now
  ASSERT_EQ(Tarv_InsertTreeNode(handle, root), 0);
  ASSERT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_INPUT, 0, live), 0);
  // After the release above the root holds the last reference, so detaching deletes the nested
  // program together with its tensors. The pointer nested must not be used from here on.
  ASSERT_EQ(Tarv_TreeNodeDeAttachNode(root, reinterpret_cast<Tarv_Command*>(nested)), 0);  // deleted here
  Log log;
  // The same call that succeeded before now returns 16. The message is about the whole set of
  // input tensors; in the missed-order test, where the set exists, it names the order instead.
  EXPECT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_INPUT, 0, live), 16);
  EXPECT_EQ(log.Count("CInputTensors not found"), 1);
}
