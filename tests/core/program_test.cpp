/*
 * Checks CProgram as a container of commands: how slots fill and grow, which attachments are
 * refused, what a run executes, and how searches, memory counts, picks and copies walk the tree.
 * CProbe commands append their label to a vector in the test, so the order of a run can be
 * compared directly. A program holds a reference on each command in its slots, so tests that
 * detach or replace one keep a CPointer to look at it afterwards. Chains that hold each
 * sub-program twice make walks that follow every path impossibly long.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bool.h"
#include "DummyCommand.h"
#include "LogCapture.h"
#include "Program.h"
#include "ProgramExpansion.h"
#include "Status.h"
#include "UpdateBool.h"

namespace {

using VQ::CBool;
using VQ::CCommand;
using VQ::CDummyCommand;
using VQ::CPointer;
using VQ::CProgram;

// A command that notes its runs and answers a chosen status.
struct CProbe : CCommand {
  CProbe(std::vector<std::string>* runs, const char* label, int status = 0)
      : m_pRuns(runs), m_szLabel(label), m_iStatus(status) {}
  // Type and context are ignored, so a probe runs whenever its program reaches it. This override
  // hides CCommand's other Run overloads, which the using declaration below brings back.
  int Run(VQProgramType, VQ::CContextLocal*) override {
    m_pRuns->push_back(m_szLabel);
    return m_iStatus;
  }
  using CCommand::Run;
  std::vector<std::string>* m_pRuns;
  const char* m_szLabel;
  int m_iStatus;
};

// The slots as letters, '-' for an empty slot.
std::string Slots(const CProgram& program, const std::vector<CCommand*>& named) {
  // Letters follow the position in named: with {a, b}, the slots a, empty, b read "A-B". A command
  // missing from named also reads '-'.
  std::string out;
  for (int i = 0; i < program.GetCommandCount(); ++i) {
    CCommand* c = program.GetCommand(i);
    char letter = '-';
    for (size_t n = 0; n < named.size(); ++n)
      if (named[n] == c) letter = static_cast<char>('A' + n);
    out += letter;
  }
  return out;
}

// An attach uses the slot after the last filled one, and a full list first grows by two: one
// command gives "A-", three give "ABC-". The gap left by detaching b stays, so d lands in the
// fourth slot.
TEST(ProgramSlots, GrowByTwoAndNeverReuseEarlierGaps) {
  CProgram program;
  CCommand* a = new CDummyCommand();
  CCommand* b = new CDummyCommand();
  CCommand* c = new CDummyCommand();
  CCommand* d = new CDummyCommand();
  std::vector<CCommand*> named{a, b, c, d};
  program.AttachCommand(a);
  EXPECT_EQ(Slots(program, named), "A-");
  program.AttachCommand(b);
  EXPECT_EQ(Slots(program, named), "AB");
  program.AttachCommand(c);
  EXPECT_EQ(Slots(program, named), "ABC-");
  // 16 fixed bytes, 8 for "CProgram", 8 for each slot, empty ones included, and 17 for type, slot
  // count, condition value and condition identity: 73 in all.
  EXPECT_EQ(program.GetDiskUsed(), 16 + 8 + 8 * 4 + 17);
  // Without this reference the detach would drop b's last one and delete it before the checks
  // below.
  CPointer<CCommand> keepB(b);
  EXPECT_EQ(program.DetachCommand(b), 0);
  EXPECT_EQ(Slots(program, named), "A-C-");
  EXPECT_EQ(b->GetAttachedProgram(), nullptr);
  program.AttachCommand(d);
  EXPECT_EQ(Slots(program, named), "A-CD");
  EXPECT_EQ(d->GetAttachedProgram(), &program);
  EXPECT_EQ(program.DetachCommand(nullptr), E_TARV_STATUS_INVALID_PARAMETER);

  CProgram empties;
  empties.SetCommand(2, nullptr);  // three empty slots
  empties.AttachCommand(b);
  EXPECT_EQ(Slots(empties, named), "B--");
}

TEST(ProgramSlots, SetGetDetachAt) {
  CProgram program;
  CCommand* a = new CDummyCommand();
  CCommand* b = new CDummyCommand();
  std::vector<CCommand*> named{a, b};
  program.AttachCommand(a);
  // Setting past the end grows the list to exactly index + 1 slots, here 6.
  EXPECT_EQ(program.SetCommand(5, b), nullptr);
  EXPECT_EQ(Slots(program, named), "A----B");
  EXPECT_EQ(program.SetCommand(-1, b), nullptr);
  EXPECT_EQ(program.GetCommandCount(), 6);
  program.SetCommand(3, b);
  // b now sits in slots 3 and 5, and the lower index is the answer. Null gives -1 although there
  // are empty slots.
  EXPECT_EQ(program.GetCommandIndex(b), 3);
  EXPECT_EQ(program.GetCommandIndex(nullptr), -1);
  EXPECT_EQ(program.DetachCommandAt(7), nullptr);
  EXPECT_EQ(program.DetachCommandAt(1), nullptr);
  // The replaced command comes back as a counted pointer, which keeps a alive once the program has
  // let go of it.
  CPointer<CCommand> previous = program.SetCommand(0, b);
  EXPECT_EQ(previous, a);
  EXPECT_EQ(a->GetAttachedProgram(), nullptr);
  // Putting b over itself must leave its attached program set; clearing it for the old occupant
  // last would lose it.
  CPointer<CCommand> same = program.SetCommand(0, b);
  EXPECT_EQ(same, b);
  EXPECT_EQ(b->GetAttachedProgram(), &program);
  CPointer<CCommand> taken = program.DetachCommandAt(5);
  EXPECT_EQ(taken, b);
  EXPECT_EQ(program.GetCommand(5), nullptr);
  program.ClearCommands();
  EXPECT_EQ(program.GetCommandCount(), 0);
  EXPECT_EQ(b->GetAttachedProgram(), nullptr);
}

TEST(ProgramSlots, AttachNullIsRefused) {
  LogCapture capture;
  CProgram program;
  EXPECT_EQ(program.AttachCommand(nullptr), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Contains("AttachCommand is null"));
}

TEST(ProgramSlots, AProgramCannotContainItself) {
  CPointer<CProgram> outer(new CProgram());
  CProgram* inner = new CProgram();
  outer->AttachCommand(inner);
  CProgram* deepest = new CProgram();
  inner->AttachCommand(deepest);
  LogCapture capture;
  // A program below itself would make runs endless and keep the counts from ever reaching 0, so
  // outer is refused at any depth.
  EXPECT_EQ(outer->AttachCommand(outer), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(deepest->AttachCommand(outer), E_TARV_STATUS_INVALID_PARAMETER);
  // Null is also the answer for an empty slot, so it is the unchanged count that shows the
  // refusal.
  EXPECT_EQ(deepest->SetCommand(0, inner), nullptr);
  EXPECT_EQ(deepest->GetCommandCount(), 0);
  EXPECT_EQ(deepest->PickCommandFrom(outer, nullptr, &CProgram::ms_kRTTI, false), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(outer->GetCommandCount(), 2);
}

TEST(ProgramSlots, SharedSubprogramsAreWalkedOnce) {
  // Each level holds the level below twice: 60 levels have 2^60 paths.
  CPointer<CProgram> top(new CProgram());
  CProgram* level = top;
  for (int i = 0; i < 60; ++i) {
    CProgram* below = new CProgram();
    level->AttachCommand(below);
    level->AttachCommand(below);
    level = below;
  }
  CPointer<CProgram> other(new CProgram());
  // The second attach below must find level at the very bottom of top, so the search has to reach
  // all 61 programs, each of them once.
  EXPECT_EQ(other->AttachCommand(top), 0);
  EXPECT_EQ(level->AttachCommand(other), E_TARV_STATUS_INVALID_PARAMETER);
}

TEST(ProgramRun, MasksConditionsAndFirstFailure) {
  std::vector<std::string> runs;
  CProgram root(VQ_PROGRAM_ANY);
  CProgram* init = new CProgram(VQ_PROGRAM_INIT);
  init->AttachCommand(new CProbe(&runs, "init"));
  CProgram* end = new CProgram(VQ_PROGRAM_END);
  end->AttachCommand(new CProbe(&runs, "end"));
  root.AttachCommand(new CProbe(&runs, "first"));
  root.AttachCommand(init);
  root.AttachCommand(end);
  // Sub-programs of another type are skipped without an error, while a plain command in the root
  // runs. The call without arguments further down reaches all three.
  EXPECT_EQ(root.Run(VQ_PROGRAM_EXECUTE, nullptr), 0);
  EXPECT_EQ(runs, (std::vector<std::string>{"first"}));
  runs.clear();
  EXPECT_EQ(root.Run(), 0);
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "init", "end"}));

  runs.clear();
  CProgram failing;
  failing.AttachCommand(new CProbe(&runs, "a"));
  failing.AttachCommand(new CProbe(&runs, "b", 21));
  failing.AttachCommand(new CProbe(&runs, "c"));
  // The first nonzero status ends the run and is returned, so c is not reached.
  EXPECT_EQ(failing.Run(VQ_PROGRAM_INIT, nullptr), 21);
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "b"}));
}

TEST(ProgramRun, ConditionFlagSetByAnUpdate) {
  std::vector<std::string> runs;
  CBool* flag = new CBool();
  CProgram root;
  CProgram* guarded = new CProgram();
  guarded->SetBooleanCondition(flag, true);
  guarded->AttachCommand(new CProbe(&runs, "guarded"));
  root.AttachCommand(guarded);
  root.AttachCommand(new VQ::CUpdateBool(flag, true));
  EXPECT_FALSE(guarded->IsRunnable());
  // guarded comes before the update, so the first run tests the flag while it is still false; the
  // new value counts from the second run on.
  EXPECT_EQ(root.Run(), 0);
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(flag->Get());
  EXPECT_EQ(root.Run(), 0);
  EXPECT_EQ(runs, (std::vector<std::string>{"guarded"}));
  guarded->ResetUpdateBoolean();
  EXPECT_FALSE(flag->Get());

  LogCapture capture;
  VQ::CUpdateBool orphan(nullptr, true);
  EXPECT_EQ(orphan.Run(), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(capture.Contains("bool is null"));
}

TEST(ProgramSearch, DepthFirstParentBeforeChildren) {
  CProgram root;
  root.SetName("x");
  CProgram* child = new CProgram();
  child->SetName("x");
  CDummyCommand* marker = new CDummyCommand();
  marker->SetName("x");
  child->AttachCommand(marker);
  root.AttachCommand(child);
  CDummyCommand* second = new CDummyCommand();
  second->SetName("x");
  root.AttachCommand(second);

  // marker lies inside child, which comes before second in root's slots, so it is found first.
  // Without a type filter root itself is the first match.
  EXPECT_EQ(root.GetObjectByNameRTTI("x", &CDummyCommand::ms_kRTTI, false), marker);
  EXPECT_EQ(root.GetObjectByNameRTTI("x", nullptr, false), &root);
  std::vector<VQ::CObject*> found;
  root.GetAllObjectsByNameRTTI(found, "x", nullptr, false);
  EXPECT_EQ(found, (std::vector<VQ::CObject*>{&root, child, marker, second}));
}

// A chain of levels + 1 programs, each holding the next in two slots; the
// last one holds the given command.
CPointer<CProgram> SharedChain(int levels, CCommand* bottom) {
  // Two attaches fill both slots, so visits double with each level: n levels make 2^(n+1) - 1
  // program visits. top owns the chain, level only points into it.
  CPointer<CProgram> top(new CProgram());
  CProgram* level = top;
  for (int i = 0; i < levels; ++i) {
    CProgram* below = new CProgram();
    level->AttachCommand(below);
    level->AttachCommand(below);
    level = below;
  }
  if (bottom) level->AttachCommand(bottom);
  return top;
}

TEST(ProgramShared, ASubprogramInTwoSlotsRunsTwice) {
  std::vector<std::string> runs;
  CProgram root;
  CProgram* shared = new CProgram();
  shared->AttachCommand(new CProbe(&runs, "p"));
  root.AttachCommand(shared);
  root.AttachCommand(new CProbe(&runs, "q"));
  root.AttachCommand(shared);
  EXPECT_EQ(root.Run(), 0);
  EXPECT_EQ(runs, (std::vector<std::string>{"p", "q", "p"}));
  EXPECT_EQ(VQ::CountRunVisits(&root), 6u);  // root, shared and p twice, q
}

TEST(ProgramShared, RunVisitsAreCountedWithoutWalkingEveryPath) {
  // 23 programs visited 1, 2, 4 up to 2^22 times add up to 8,388,607. One level more makes
  // 16,777,215, which is over the limit, and from there the answer stays at limit + 1 however many
  // paths there are.
  EXPECT_EQ(VQ::CountRunVisits(SharedChain(22, nullptr)), (1u << 23) - 1);
  EXPECT_EQ(VQ::CountRunVisits(SharedChain(23, nullptr)), VQ::kMaxProgramVisits + 1);
  EXPECT_EQ(VQ::CountRunVisits(SharedChain(60, new CDummyCommand())), VQ::kMaxProgramVisits + 1);
  EXPECT_EQ(VQ::CountRunVisits(nullptr), 0u);
}

TEST(ProgramShared, SearchesAndMemoryTakeASharedCommandOnce) {
  CDummyCommand* marker = new CDummyCommand();
  marker->SetName("x");
  CPointer<CProgram> top = SharedChain(60, marker);
  std::vector<VQ::CObject*> found;
  top->GetAllObjectsByNameRTTI(found, "x", nullptr, false);
  EXPECT_EQ(found, (std::vector<VQ::CObject*>{marker}));
  EXPECT_EQ(top->GetObjectByNameRTTI("x", &CDummyCommand::ms_kRTTI, false), marker);
  EXPECT_EQ(top->GetObjectByNameRTTI("absent", nullptr, false), nullptr);
  EXPECT_LT(top->GetMemoryUsed(), 62 * 1000);

  CProgram once, twice;
  CProgram* shared = new CProgram();
  shared->AttachCommand(new CDummyCommand());
  once.AttachCommand(shared);
  twice.AttachCommand(shared);
  twice.AttachCommand(shared);
  ASSERT_EQ(once.GetCommandCount(), twice.GetCommandCount());
  // Both programs have two slots, so a difference could only come from counting shared twice.
  EXPECT_EQ(twice.GetMemoryUsed(), once.GetMemoryUsed());
  EXPECT_GT(once.GetMemoryUsed(), shared->GetMemoryUsed());
}

TEST(ProgramPick, MovesACommandBetweenTrees) {
  CProgram source;
  CProgram target;
  CDummyCommand* marker = new CDummyCommand();
  marker->SetName("m");
  source.AttachCommand(marker);
  source.AttachCommand(marker);
  // The pick empties both source slots, not just the first, so target ends up with the only
  // reference.
  EXPECT_EQ(target.PickCommandFrom(&source, "m", &CDummyCommand::ms_kRTTI, false), 0);
  EXPECT_EQ(source.GetCommandIndex(marker), -1);
  EXPECT_EQ(target.GetCommandIndex(marker), 0);
  EXPECT_EQ(marker->GetReferences(), 1);
  EXPECT_EQ(marker->GetAttachedProgram(), &target);

  LogCapture capture;
  EXPECT_EQ(target.PickCommandFrom(nullptr, "m", nullptr, false), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Contains("PickCommandFrom pkAnother is nullptr"));
  EXPECT_EQ(target.PickCommandFrom(&source, "zz", &CDummyCommand::ms_kRTTI, false), E_TARV_STATUS_NOT_FOUND);
  EXPECT_TRUE(capture.Contains("PickCommandFrom CDummyCommand not found"));
}

TEST(ProgramCopy, DeepCopyWithoutFlag) {
  CProgram original(VQ_PROGRAM_END);
  original.SetName("orig");
  original.SetBooleanCondition(new CBool(), true);
  CProgram* nested = new CProgram();
  nested->AttachCommand(new CDummyCommand());
  original.AttachCommand(nested);
  CPointer<CProgram> copy(static_cast<CProgram*>(original.CopyConstructTo()));
  EXPECT_EQ(copy->GetName(), "orig");
  EXPECT_EQ(copy->GetType(), VQ_PROGRAM_END);
  EXPECT_TRUE(copy->GetConditionValue());
  // The required condition value is copied but the flag object is not, so the copy has no
  // condition until one is set.
  EXPECT_EQ(copy->GetCondition(), nullptr);
  ASSERT_EQ(copy->GetCommandCount(), 2);
  CProgram* nestedCopy = VQ::ObjectCast<CProgram>(copy->GetCommand(0));
  ASSERT_NE(nestedCopy, nullptr);
  EXPECT_NE(nestedCopy, nested);
  EXPECT_EQ(nestedCopy->GetAttachedProgram(), nullptr);
  EXPECT_NE(nestedCopy->GetCommand(0), nullptr);
  EXPECT_NE(nestedCopy->GetCommand(0), nested->GetCommand(0));
}

}  // namespace
