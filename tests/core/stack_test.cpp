/*
 * Checks the stack of programs that each thread keeps for recording: a push takes a reference, a
 * pop drops it, and GetTop shows the newest entry. Recording can be switched off through
 * VQConfig_EnableRecord, and a CDisableProgramStack guard hides the top. Tests on the main thread
 * share one stack, so each must leave it empty and recording enabled for the next.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Config.h"
#include "ContextTls.h"
#include "DisableProgramStack.h"
#include "DummyCommand.h"
#include "LogCapture.h"
#include "Program.h"
#include "Status.h"

namespace {

using VQ::CPointer;
using VQ::CProgram;

TEST(RecordingStack, PushPopTopAndReferences) {
  EXPECT_EQ(VQProgramStack_GetTop(), nullptr);
  CPointer<CProgram> a(new CProgram()), b(new CProgram());
  EXPECT_EQ(VQProgramStack_Push(a), 0);
  EXPECT_EQ(VQProgramStack_Push(b), 0);
  EXPECT_EQ(VQProgramStack_GetTop(), b);
  VQProgramStack_Pop();
  EXPECT_EQ(VQProgramStack_GetTop(), a);
  VQProgramStack_Push(a);
  // One reference from the pointer a and two from its two entries on the stack.
  EXPECT_EQ(a->GetReferences(), 3);
  VQProgramStack_Pop();
  VQProgramStack_Pop();
  EXPECT_EQ(a->GetReferences(), 1);
  EXPECT_EQ(VQProgramStack_GetTop(), nullptr);
  VQProgramStack_Pop();  // empty: nothing happens
  {
    LogCapture capture;
    EXPECT_EQ(VQProgramStack_Push(nullptr), E_TARV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(capture.Contains("invalid parameter"));
  }
}

TEST(RecordingStack, DisabledRecordingRefusesPushAndPop) {
  CPointer<CProgram> a(new CProgram());
  VQProgramStack_Push(a);
  VQConfig_EnableRecord(false);
  // With recording off a push reports success even for null and stores nothing, and a pop leaves
  // the stack alone; GetTop still answers.
  EXPECT_EQ(VQProgramStack_Push(nullptr), 0);
  CPointer<CProgram> b(new CProgram());
  EXPECT_EQ(VQProgramStack_Push(b), 0);
  EXPECT_EQ(VQProgramStack_GetTop(), a);
  VQProgramStack_Pop();
  EXPECT_EQ(VQProgramStack_GetTop(), a);
  VQConfig_EnableRecord(true);
  VQProgramStack_Pop();
  EXPECT_EQ(VQProgramStack_GetTop(), nullptr);
}

TEST(RecordingStack, GuardHidesTheTopAndSetsTheFlagOnTheWayOut) {
  CPointer<CProgram> a(new CProgram());
  VQProgramStack_Push(a);
  {
    VQ::CDisableProgramStack outer;
    EXPECT_EQ(VQProgramStack_GetTop(), nullptr);
    { VQ::CDisableProgramStack inner; }
    EXPECT_EQ(VQProgramStack_GetTop(), a);  // the inner guard set the flag
  }
  try {
    // Unwinding destroys the guard, so the top is visible again after the exception.
    VQ::CDisableProgramStack guard;
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(VQProgramStack_GetTop(), a);
  VQProgramStack_Pop();
}

TEST(RecordingStack, ThreadsHaveTheirOwnStacks) {
  CPointer<CProgram> mine(new CProgram());
  VQProgramStack_Push(mine);
  // Starts non-null, so the null checked below must come from the other thread.
  CProgram* seen = mine;
  std::thread other([&] {
    seen = VQProgramStack_GetTop();
    CPointer<CProgram> theirs(new CProgram());
    VQProgramStack_Push(theirs);
    EXPECT_EQ(VQProgramStack_GetTop(), theirs);
    VQProgramStack_Pop();
  });
  other.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(VQProgramStack_GetTop(), mine);
  VQProgramStack_Pop();
}

// A command whose destruction enters the library again on the dying thread.
struct CReentrant : VQ::CDummyCommand {
  explicit CReentrant(int* deleted) : m_pDeleted(deleted) {}
  // Runs while the exiting thread's stack is being released, so both calls must still work at that
  // point.
  ~CReentrant() override {
    ++*m_pDeleted;
    VQProgramStack_GetTop();
    VQ::CDisableProgramStack guard;
  }
  int* m_pDeleted;
};

TEST(RecordingStack, ThreadExitReleasesItsStack) {
  int deleted = 0;
  std::thread worker([&] {
    CProgram* program = new CProgram();
    program->AttachCommand(new CReentrant(&deleted));
    program->IncrementReferences();
    VQProgramStack_Push(program);
    VQProgramStack_Push(program);
    program->DecrementReferences();  // the creator lets go; the stack holds two
  });
  worker.join();
  // Thread exit drops both entries, and the join makes the counter ready to read.
  EXPECT_EQ(deleted, 1);
}

}  // namespace
