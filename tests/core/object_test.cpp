/*
 * Checks what library objects have in common: names, type records, reference counts, copying, and
 * the table of factories that makes objects from class names. CCounted objects report their
 * deletion through an int owned by the test, so the pointer tests can see exactly when the last
 * reference goes. Heap objects are owned by count, through CPointer or a program's slots, while
 * objects on the stack are used directly. The factory tests compare the live registry and
 * CLCommands.def with one expected list, which has to change together with them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Bool.h"
#include "DummyCommand.h"
#include "Program.h"
#include "UpdateBool.h"

namespace {

using VQ::CBool;
using VQ::CCommand;
using VQ::CDummyCommand;
using VQ::CObject;
using VQ::CPointer;
using VQ::CProgram;
using VQ::CStream;

// Counts its own deletions.
struct CCounted : CDummyCommand {
  // The counter belongs to the test and must outlive the object, because the destructor writes
  // through this pointer.
  explicit CCounted(int* deleted) : m_pDeleted(deleted) {}
  ~CCounted() override { ++*m_pDeleted; }
  int* m_pDeleted;
};

TEST(Object, NewObjectState) {
  CDummyCommand dummy;
  EXPECT_EQ(dummy.GetName(), "");
  EXPECT_EQ(dummy.GetReferences(), 0);
  EXPECT_EQ(dummy.GetAttachedProgram(), nullptr);
  dummy.SetName("abc");
  dummy.SetName(nullptr);  // ignored
  EXPECT_EQ(dummy.GetName(), "abc");
  // 16 bytes are fixed: a 4-byte class name length, the 8-byte identity and a 4-byte name length.
  // "CDummyCommand" adds 13 and "abc" adds 3, which makes 32.
  EXPECT_EQ(dummy.GetDiskUsed(), 16 + 13 + 3);
}

TEST(Object, TypeRecordsAndCasts) {
  CProgram program;
  CBool flag;
  EXPECT_STREQ(program.GetRTTIName(), "CProgram");
  // Parents are compared by address, so a class must have one type record only. The chain runs
  // from CProgram to CCommand to CObject and ends in null.
  EXPECT_EQ(CProgram::ms_kRTTI.GetParent(), &CCommand::ms_kRTTI);
  EXPECT_EQ(CCommand::ms_kRTTI.GetParent(), &CObject::ms_kRTTI);
  EXPECT_EQ(CBool::ms_kRTTI.GetParent(), &CObject::ms_kRTTI);
  EXPECT_EQ(CObject::ms_kRTTI.GetParent(), nullptr);
  EXPECT_STREQ(CObject::ms_kRTTI.GetName(), "CObject");
  EXPECT_EQ(program.DynamicCast(&CCommand::ms_kRTTI), &program);
  EXPECT_EQ(flag.DynamicCast(&CCommand::ms_kRTTI), nullptr);
  EXPECT_EQ(program.DynamicCast(nullptr), nullptr);
  EXPECT_TRUE(flag.IsDerivedFromClass(&CObject::ms_kRTTI));
}

TEST(Object, SearchByNameAndType) {
  CProgram program;
  program.SetName("p");
  // False asks for the exact type, so a CProgram is no match for CCommand; true accepts derived
  // types too.
  EXPECT_EQ(program.GetObjectByNameRTTI("p", &CCommand::ms_kRTTI, false), nullptr);
  EXPECT_EQ(program.GetObjectByNameRTTI("p", &CCommand::ms_kRTTI, true), &program);
  // Null for the name or the type means no filter, but an empty string is a filter and does not
  // match "p".
  EXPECT_EQ(program.GetObjectByNameRTTI(nullptr, nullptr, false), &program);
  EXPECT_EQ(program.GetObjectByNameRTTI("pp", nullptr, false), nullptr);
  EXPECT_EQ(program.GetObjectByNameRTTI("", nullptr, false), nullptr);
}

TEST(Object, ReferenceCounting) {
  int deleted = 0;
  CCounted* a = new CCounted(&deleted);
  // A new object starts at count 0, so one increment and one decrement bring it back to 0 and
  // delete it.
  a->IncrementReferences();
  a->DecrementReferences();
  EXPECT_EQ(deleted, 1);

  CCounted* b = new CCounted(&deleted);
  {
    CPointer<CCommand> p(b);
    EXPECT_EQ(b->GetReferences(), 1);
    p = b;  // the held pointer again: unchanged, even at count 1
    EXPECT_EQ(b->GetReferences(), 1);
    CPointer<CCommand> q(p);
    EXPECT_EQ(b->GetReferences(), 2);
    q = nullptr;
    EXPECT_EQ(b->GetReferences(), 1);
    EXPECT_TRUE(p == b);
  }
  // Leaving the block destroys p, the last holder, so b goes too and the shared counter moves from
  // 1 to 2.
  EXPECT_EQ(deleted, 2);
}

// A move hands the reference over without counting: the source is left
// null, and a move over a held object drops that object's reference.
TEST(Object, MovedPointerHandsItsReferenceOver) {
  int deleted = 0;
  CCounted* a = new CCounted(&deleted);
  CCounted* b = new CCounted(&deleted);
  CPointer<CCommand> p(a);
  CPointer<CCommand> q(std::move(p));
  EXPECT_EQ(p.Get(), nullptr);  // NOLINT: the moved-from state is part of the contract
  EXPECT_EQ(a->GetReferences(), 1);
  CPointer<CCommand> r(b);
  // r gives up b, whose count falls from 1 to 0, and takes a over from q with the count still 1.
  r = std::move(q);
  EXPECT_EQ(deleted, 1);        // b
  EXPECT_EQ(q.Get(), nullptr);  // NOLINT
  EXPECT_EQ(a->GetReferences(), 1);
  // One reference is held by r and one by the list's first slot. The slots added below are empty,
  // so the count has to stay 2 however often the vector reallocates.
  std::vector<CPointer<CCommand>> list(1, r);
  EXPECT_EQ(a->GetReferences(), 2);
  for (int i = 0; i < 100; ++i) list.emplace_back();  // growth moves the slots
  EXPECT_EQ(a->GetReferences(), 2);
  list.clear();
  r = nullptr;
  EXPECT_EQ(deleted, 2);
}

// A name is kept only while it is not empty; an empty name dumps as "none".
TEST(Object, EmptyNameIsNoName) {
  CDummyCommand dummy;
  dummy.SetName("abc");
  dummy.SetName("");
  EXPECT_EQ(dummy.GetName(), "");
  EXPECT_EQ(dummy.GetDiskUsed(), 16 + 13);
  dummy.SetName(nullptr);
  EXPECT_EQ(dummy.GetName(), "");
}

TEST(Object, CopyOfNamedCommand) {
  CProgram program;
  CDummyCommand* dummy = new CDummyCommand();
  dummy->SetName("m");
  program.AttachCommand(dummy);
  // The copy comes back with count 0 and this pointer takes the first reference. It belongs to no
  // program, although its source is attached to one.
  CPointer<CObject> copy(dummy->CopyConstructTo());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetName(), "m");
  EXPECT_EQ(copy->GetReferences(), 1);  // the one reference of this test
  EXPECT_EQ(static_cast<CCommand*>(copy.Get())->GetAttachedProgram(), nullptr);
  // CBool offers no copy and answers null, so callers have to check the result.
  EXPECT_EQ(CBool().CopyConstructTo(), nullptr);
}

// The 49 saveable classes, in the order the registry enters them.
const std::vector<std::string> kRegistered = {"CCLCreateContext",
                                              "CCLCreateCommandQueue",
                                              "CCLCreateBuffer",
                                              "CCLCreateImage",
                                              "CCLCreateProgramWithSource",
                                              "CCLCreateProgramWithBinary",
                                              "CCLCreateKernel",
                                              "CCLCreateKernelsInProgram",
                                              "CCLSVMAlloc",
                                              "CCLSVMFree",
                                              "CCLImportMemory",
                                              "CCLPrepareMemoryCopy",
                                              "CCLEnqueueMemoryCopy",
                                              "CCLEnqueueReadBuffer",
                                              "CCLEnqueueWriteBuffer",
                                              "CCLEnqueueMapBuffer",
                                              "CCLEnqueueCopyBufferToImage",
                                              "CCLEnqueueUnmapMemObject",
                                              "CCLEnqueueSVMMap",
                                              "CCLEnqueueSVMUnmap",
                                              "CCLEnqueueNDRangeKernel",
                                              "CCLEnqueueMarker",
                                              "CCLEnqueueMarkerWithWaitList",
                                              "CCLFinish",
                                              "CCLFlush",
                                              "CCLSetKernelArg",
                                              "CCLWaitForEvents",
                                              "CCLRetainContext",
                                              "CCLReleaseContext",
                                              "CCLReleaseCommandQueue",
                                              "CCLRetainCommandQueue",
                                              "CCLRetainMemObject",
                                              "CCLReleaseMemObject",
                                              "CCLBuildProgram",
                                              "CCLRetainProgram",
                                              "CCLReleaseProgram",
                                              "CCLRetainKernel",
                                              "CCLReleaseKernel",
                                              "CCLRetainEvent",
                                              "CCLReleaseEvent",
                                              "CProgram",
                                              "CMemoryCopy",
                                              "CStaticData",
                                              "CDynamicData",
                                              "CInputTensors",
                                              "COutputTensors",
                                              "CUpdateBool",
                                              "CDummyCommand",
                                              "CBool"};

TEST(FactoryRegistry, HoldsTheRegisteredClasses) {
  ASSERT_NE(CObject::ms_pkFactory, nullptr);
  std::set<std::string> keys;
  for (const auto& entry : *CObject::ms_pkFactory) keys.insert(entry.first);
  std::set<std::string> expected(kRegistered.begin(), kRegistered.end());
  expected.insert("CObject");
  EXPECT_EQ(keys, expected);
  // A name listed twice would vanish in the set above, so the length of the list is checked as
  // well.
  EXPECT_EQ(kRegistered.size(), 49u);
  EXPECT_EQ(CObject::FindFactory("CCommand"), nullptr);
  EXPECT_EQ(CObject::FindFactory("CCLCommand"), nullptr);
  CStream stream;
  // CObject does have an entry, but its factory makes nothing and returns null.
  EXPECT_EQ(CObject::FindFactory("CObject")(stream), nullptr);
}

TEST(FactoryRegistry, RegistersTheCommandsInOrderAheadOfTheCore) {
  // Each VQ_CL_CLASS entry of the .def file becomes one quoted class name, in file order.
  std::vector<std::string> listed = {
#define VQ_CL_CLASS(Class) #Class,
#include "cl/CLCommands.def"
#undef VQ_CL_CLASS
  };
  // The last nine names are copied from the expected list itself, so the comparison really tests
  // the first 40 against the .def file. A command added there moves this offset and the count of
  // 49.
  listed.insert(listed.end(), kRegistered.begin() + 40, kRegistered.end());
  EXPECT_EQ(listed, kRegistered);
}

}  // namespace
