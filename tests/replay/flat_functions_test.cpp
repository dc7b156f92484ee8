// The flat object, program, stream and utility functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Bool.h"
#include "ContextLocal.h"
#include "DummyCommand.h"
#include "InputTensors.h"
#include "LogCapture.h"
#include "OutputTensors.h"
#include "Program.h"
#include "Status.h"
#include "Stream.h"
#include "TempFolder.h"
#include "VQFunctions.h"

namespace {

using namespace VQ;

// Owns a program made by the flat functions.
struct Program {
  // The create call hands its caller one reference and the destructor gives it back, so a test
  // that stops early at a failed ASSERT still releases its program. Do not copy this struct: the
  // copy would release the same reference a second time.
  CProgram* p = VQProgram_Create(VQ_PROGRAM_ANY);
  ~Program() { VQProgram_Release(p); }
};

// Table-driven: each entry makes one call with a null, negative or zero-size argument, and the
// loop checks the status and the log line. A function with several arguments to check gets several
// entries, and the label then says which argument is the bad one.
TEST(FlatArguments, EveryRefusedArgumentAnswers17WithTheMessage) {
  Program program;
  CBool* flag = VQBool_Create(0);
  CStream* stream = VQStream_Create();
  char* block = nullptr;
  int size = 0;
  uint32_t count = 0;
  int value = 0;
  // A usable stride and dimension array, so that in the memory-copy entries the null argument is
  // the only reason to refuse.
  const size_t four[4] = {1, 1, 1, 1};
  CProgram* p = program.p;
  // The functions have different parameter lists, so each call is wrapped as an int() callable.
  // The lambdas capture the locals by reference and run in the loop below, so the stream and the
  // program must stay alive until it ends.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"VQObject_Release", [] { return VQObject_Release(nullptr); }},
      {"VQBool_Release", [] { return VQBool_Release(nullptr); }},
      {"VQCommand_Release", [] { return VQCommand_Release(nullptr); }},
      {"VQProgram_Release", [] { return VQProgram_Release(nullptr); }},
      {"VQProgram_Run", [] { return VQProgram_Run(nullptr, VQ_PROGRAM_ANY); }},
      {"VQProgram_GetCommandCount program", [&] { return VQProgram_GetCommandCount(nullptr, &count); }},
      {"VQProgram_GetCommandCount count", [&] { return VQProgram_GetCommandCount(p, nullptr); }},
      {"VQProgram_DumpJsonFile", [&] { return VQProgram_DumpJsonFile(p, nullptr); }},
      {"VQProgram_SetInputHostPtr", [&] { return VQProgram_SetInputHostPtr(p, 0, nullptr); }},
      {"VQProgram_SetInputFd", [&] { return VQProgram_SetInputFd(p, 0, -1, false); }},
      {"VQProgram_SetOutputHostPtr", [&] { return VQProgram_SetOutputHostPtr(nullptr, 0, &value); }},
      {"VQProgram_SetOutputFd", [&] { return VQProgram_SetOutputFd(p, 0, -2, true); }},
      {"VQProgram_SetBooleanCondition", [&] { return VQProgram_SetBooleanCondition(p, nullptr, true); }},
      {"VQProgram_AttachProgram", [&] { return VQProgram_AttachProgram(p, nullptr); }},
      {"VQProgram_DetachProgram", [&] { return VQProgram_DetachProgram(nullptr, p); }},
      {"VQProgram_DetachCommand", [&] { return VQProgram_DetachCommand(p, nullptr); }},
      {"VQProgram_AttachMemoryCopy dst",
       [&] { return VQProgram_AttachMemoryCopy(p, nullptr, &value, 4, four, four, four); }},
      {"VQProgram_AttachMemoryCopy stride",
       [&] { return VQProgram_AttachMemoryCopy(p, &value, &value, 4, nullptr, four, four); }},
      {"VQProgram_AttachMemoryCopy dimension",
       [&] { return VQProgram_AttachMemoryCopy(p, &value, &value, 4, four, four, nullptr); }},
      {"VQProgram_AttachUpdateBool", [&] { return VQProgram_AttachUpdateBool(p, nullptr, 1); }},
      {"VQProgram_AttachDummyCommand", [] { return VQProgram_AttachDummyCommand(nullptr); }},
      {"VQProgram_AttachStaticData size", [&] { return VQProgram_AttachStaticData(p, &value, 0); }},
      {"VQProgram_AttachInputTensor ptr", [&] { return VQProgram_AttachInputTensor(p, 0, nullptr, 4, nullptr); }},
      {"VQProgram_AttachOutputTensor size", [&] { return VQProgram_AttachOutputTensor(p, 0, &value, 0, nullptr); }},
      {"VQStream_Release", [] { return VQStream_Release(nullptr); }},
      {"VQStream_Insert", [&] { return VQStream_Insert(stream, nullptr); }},
      {"VQStream_LoadByFile", [&] { return VQStream_LoadByFile(stream, nullptr); }},
      {"VQStream_SaveToFile", [&] { return VQStream_SaveToFile(nullptr, "x"); }},
      {"VQStream_LoadByBuffer size 0", [&] { return VQStream_LoadByBuffer(stream, "x", 0); }},
      {"VQStream_LoadByBuffer negative size", [&] { return VQStream_LoadByBuffer(stream, "x", -5); }},
      {"VQStream_LoadByBuffer buffer", [&] { return VQStream_LoadByBuffer(stream, nullptr, 5); }},
      {"VQStream_SaveToBuffer", [&] { return VQStream_SaveToBuffer(stream, &block, nullptr); }},
      {"VQUtils_MoveCommandsFrom", [&] { return VQUtils_MoveCommandsFrom(p, nullptr, nullptr); }},
      {"VQUtils_CompareAsFloat", [] { return VQUtils_CompareAsFloat(nullptr, nullptr, 4); }},
  };
  for (const auto& call : calls) {
    // A new capture for each call, so the expected count of one belongs to this call alone and not
    // to earlier entries.
    LogCapture capture;
    EXPECT_EQ(call.second(), E_TARV_STATUS_INVALID_PARAMETER) << call.first;
    EXPECT_EQ(capture.Matching("invalid parameter").size(), 1u) << call.first;
  }
  // Many entries pass the real program together with one bad argument, so an attach that added its
  // command before checking would show up here.
  EXPECT_EQ(p->GetCommandCount(), 0) << "a refused call changes nothing";
  (void)size;
  // The stream and the flag have no owning wrapper here and must be released by hand, after the
  // last call that uses them.
  VQStream_Release(stream);
  VQBool_Release(flag);
}

// These functions return a pointer, a bool or a count and so have no status to give back: null
// input yields null, false or 0.
TEST(FlatObjects, AnswerNullOrZeroForNull) {
  EXPECT_EQ(VQObject_CastToProgram(nullptr), nullptr);
  EXPECT_EQ(VQProgram_GetDummyCommand(nullptr), nullptr);
  EXPECT_FALSE(VQProgram_CheckInputTensors(nullptr));
  EXPECT_EQ(VQStream_GetObjectCount(nullptr), 0);
  EXPECT_EQ(VQStream_GetObjectOwnership(nullptr, 0), nullptr);
  // The create function takes an int, and a nonzero value such as 5 gives a true flag. The new
  // object starts with one reference, which belongs to the caller.
  CBool* flag = VQBool_Create(5);
  EXPECT_TRUE(flag->Get());
  EXPECT_EQ(flag->GetReferences(), 1);
  // The cast checks the real type of the object: a live CBool is not a program, so the answer is
  // null just as for a null pointer.
  EXPECT_EQ(VQObject_CastToProgram(flag), nullptr);
  EXPECT_EQ(VQBool_Release(flag), 0);
}

TEST(FlatPrograms, CountsSlotsAndFindsTheFirstMarker) {
  Program program;
  uint32_t count = 0;
  EXPECT_EQ(VQProgram_AttachDummyCommand(program.p), 0);
  EXPECT_EQ(VQProgram_GetCommandCount(program.p, &count), 0);
  // One command was attached but the count is 2: slots are counted, not commands. Code that walks
  // up to this count must expect empty slots.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(VQObject_CastToProgram(program.p), program.p);
  // The marker comes back as a borrowed pointer with no reference added, so the caller must not
  // release it.
  CObject* marker = VQProgram_GetDummyCommand(program.p);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetReferences(), 1) << "the program holds the only reference";
  EXPECT_EQ(VQProgram_Run(program.p, VQ_PROGRAM_ANY), 0);
}

TEST(FlatTensors, AttachingCreatesOneListAtTheEndAndBindingNeedsARecordedId) {
  Program program;
  unsigned char a[4], b[4];
  VQProgram_AttachDummyCommand(program.p);
  EXPECT_FALSE(VQProgram_CheckInputTensors(program.p));
  {
    LogCapture capture;
    // The program holds a marker but no input list yet, so there is nothing to bind to. This gives
    // a status of its own plus one log line, not the invalid-parameter answer.
    EXPECT_EQ(VQProgram_SetInputHostPtr(program.p, 1, a), E_TARV_STATUS_TENSORS_NOT_FOUND);
    EXPECT_EQ(capture.Matching("InputTensors not found").size(), 1u);
  }
  EXPECT_EQ(VQProgram_AttachInputTensor(program.p, 1, a, 4, nullptr), 0);
  // The second attach must find the list made by the first and add a record to it, instead of
  // appending another list.
  EXPECT_EQ(VQProgram_AttachInputTensor(program.p, 2, b, 4, nullptr), 0);
  EXPECT_TRUE(VQProgram_CheckInputTensors(program.p));
  // Slot 0 holds the marker, so a list added at the end is in slot 1. The pointer is borrowed from
  // the program.
  CInputTensors* inputs = ObjectCast<CInputTensors>(program.p->GetCommand(1).Get());
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->GetRecords().size(), 2u);
  // The program's slot holds the only reference, so attaching keeps none of its own behind.
  EXPECT_EQ(inputs->GetReferences(), 1);

  // Id 7 was not attached. An unknown id gives the same status as a missing list, and binding does
  // not create a record for it.
  EXPECT_EQ(VQProgram_SetInputHostPtr(program.p, 7, a), E_TARV_STATUS_TENSORS_NOT_FOUND);
  EXPECT_EQ(inputs->GetRecords().size(), 2u) << "no record added for an unknown id";
  // Id 2 was attached with b, so finding a afterwards proves that binding replaced the host
  // pointer in the existing record.
  EXPECT_EQ(VQProgram_SetInputHostPtr(program.p, 2, a), 0);
  EXPECT_EQ(inputs->FindRecord(2)->GetHostPtr(), a);
  // The number 9 is just stored and read back here, so it need not be an open descriptor. The last
  // argument becomes the protected flag of the record.
  EXPECT_EQ(VQProgram_SetInputFd(program.p, 1, 9, true), 0);
  EXPECT_EQ(inputs->FindRecord(1)->GetFd(), 9);
  EXPECT_TRUE(inputs->FindRecord(1)->IsProtected());
  {
    LogCapture capture;
    // The program has an input list with id 1 by now, but outputs are looked up separately, so the
    // same id is not found there.
    EXPECT_EQ(VQProgram_SetOutputFd(program.p, 1, 9, false), E_TARV_STATUS_TENSORS_NOT_FOUND);
    EXPECT_EQ(capture.Matching("OutputTensors not found").size(), 1u);
  }
}

TEST(FlatPrograms, SharedSubprogramsBoundRunsDumpsAndSearches) {
  // 24 levels below the top, each holding the next in both slots: a run or
  // dump would make 2^25 - 1 visits.
  Program program;
  CProgram* level = program.p;
  for (int i = 0; i < 24; ++i) {
    CProgram* below = VQProgram_Create(VQ_PROGRAM_ANY);
    EXPECT_EQ(VQProgram_AttachProgram(level, below), 0);
    EXPECT_EQ(VQProgram_AttachProgram(level, below), 0);
    VQProgram_Release(below);
    level = below;
  }
  TempFolder folder;
  std::string path = folder.File("flat-shared-dump.json");
  {
    LogCapture capture;
    EXPECT_EQ(VQProgram_Run(program.p, VQ_PROGRAM_ANY), E_TARV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(capture
                  .Matching("VQProgram_Run: the program's shared sub-programs expand to more than 16000000 "
                            "command visits")
                  .size(),
              1u);
    EXPECT_EQ(VQProgram_DumpJsonFile(program.p, path.c_str()), E_TARV_STATUS_JSON_FAILED);
    EXPECT_EQ(capture.Matching("VQProgram_DumpJsonFile: the program's shared sub-programs expand").size(), 1u);
  }
  EXPECT_FALSE(VQProgram_CheckInputTensors(program.p));
  EXPECT_EQ(VQProgram_GetDummyCommand(program.p), nullptr);
  unsigned char a[4];
  {
    LogCapture capture;
    EXPECT_EQ(VQProgram_SetInputHostPtr(program.p, 1, a), E_TARV_STATUS_TENSORS_NOT_FOUND);
  }
  EXPECT_EQ(VQProgram_AttachInputTensor(level, 1, a, 4, nullptr), 0);
  EXPECT_TRUE(VQProgram_CheckInputTensors(program.p));
  EXPECT_EQ(VQProgram_SetInputHostPtr(program.p, 1, a), 0);
}

TEST(FlatStreams, OwnershipLeavesTheStreamAndSurvivesIt) {
  CStream* stream = VQStream_Create();
  Program first, second;
  // Inserting adds a reference for the stream, while the Program wrapper keeps its own.
  EXPECT_EQ(VQStream_Insert(stream, first.p), 0);
  EXPECT_EQ(VQStream_Insert(stream, second.p), 0);
  // An object can be in a stream once. The refused insert leaves two objects, which is why index 2
  // is out of range below.
  EXPECT_EQ(VQStream_Insert(stream, second.p), E_TARV_STATUS_STREAM_ERROR);
  EXPECT_EQ(VQStream_GetObjectOwnership(stream, -1), nullptr);
  EXPECT_EQ(VQStream_GetObjectOwnership(stream, 2), nullptr);
  // Taking the object at index 1 also removes it from the stream, so the count drops from 2 to 1.
  CObject* taken = VQStream_GetObjectOwnership(stream, 1);
  EXPECT_EQ(taken, second.p);
  EXPECT_EQ(taken->GetReferences(), 2) << "the stream's reference moved to the caller";
  EXPECT_EQ(VQStream_GetObjectCount(stream), 1);
  VQStream_Release(stream);
  // The stream no longer holds this object, so releasing the stream must leave its two references
  // untouched: one of the wrapper and one now held through taken.
  EXPECT_EQ(taken->GetReferences(), 2);
  // Gives back the reference that came from the stream. The last one is dropped by the destructor
  // of second.
  VQObject_Release(taken);
}

TEST(FlatStreams, ABufferSavedByTheFlatSaveLoadsTheSameObjects) {
  Program first, second;
  unsigned char bytes[8] = {1, 2, 3};
  VQProgram_AttachStaticData(first.p, bytes, sizeof(bytes));
  CStream* out = VQStream_Create();
  VQStream_Insert(out, first.p);
  VQStream_Insert(out, second.p);
  char* block = nullptr;
  int size = 0;
  ASSERT_EQ(VQStream_SaveToBuffer(out, &block, &size), 0);
  EXPECT_EQ(size, out->Size());
  CStream* in = VQStream_Create();
  EXPECT_EQ(VQStream_LoadByBuffer(in, block, size), 0);
  EXPECT_EQ(VQStream_GetObjectCount(in), 2);
  EXPECT_EQ(VQStream_LoadByBuffer(in, block, size - 1), E_TARV_STATUS_STREAM_ERROR);
  delete[] block;
  TempFolder folder;
  std::string path = folder.File("replay_flat.tarv");
  EXPECT_EQ(VQStream_SaveToFile(out, path.c_str()), 0);
  EXPECT_EQ(VQStream_LoadByFile(in, path.c_str()), 0);
  EXPECT_EQ(VQStream_GetObjectCount(in), 2);
  std::remove(path.c_str());
  EXPECT_EQ(VQStream_LoadByFile(in, path.c_str()), E_TARV_STATUS_STREAM_ERROR);
  VQStream_Release(in);
  VQStream_Release(out);
  EXPECT_EQ(VQProgram_DumpJsonFile(first.p, "/nonexistent-dir/x.json"), E_TARV_STATUS_JSON_FAILED);
}

// Four markers fill slots 0 to 3 and the stop command is the one in slot 2, so the first move
// takes slots 0 and 1. The stop command itself stays behind.
TEST(FlatUtils, MovingStopsAtTheStopCommandAndKeepsOrder) {
  Program source, destination;
  for (int i = 0; i < 4; ++i) VQProgram_AttachDummyCommand(source.p);
  CCommand* a = source.p->GetCommand(0);
  CCommand* b = source.p->GetCommand(1);
  CCommand* stop = source.p->GetCommand(2);
  EXPECT_EQ(VQUtils_MoveCommandsFrom(destination.p, source.p, stop), 0);
  EXPECT_EQ(destination.p->GetCommand(0).Get(), a);
  EXPECT_EQ(destination.p->GetCommand(1).Get(), b);
  // Moving also updates the command's link to its program; otherwise it would still name the
  // source.
  EXPECT_EQ(a->GetAttachedProgram(), destination.p);
  // Moved commands leave empty slots, so the source still counts 4 and the index of the stop
  // command does not shift.
  EXPECT_EQ(source.p->GetCommandCount(), 4);
  EXPECT_EQ(source.p->GetCommand(0).Get(), nullptr);
  EXPECT_EQ(source.p->GetCommand(2).Get(), stop);
  // A null stop command means moving everything that is left. The two empty slots are skipped: the
  // old stop command lands at index 2, right behind the two moved earlier, and not at 4.
  EXPECT_EQ(VQUtils_MoveCommandsFrom(destination.p, source.p, nullptr), 0);
  EXPECT_EQ(destination.p->GetCommandIndex(stop), 2);
}

// Moving the child into itself would make a program that contains itself. That one command is left
// where it is, the rest still moves, and the call reports success.
TEST(FlatUtils, MovingAProgramIntoItsOwnChildLeavesItInPlace) {
  Program parent;
  CProgram* child = VQProgram_Create(VQ_PROGRAM_ANY);
  VQProgram_AttachProgram(parent.p, child);
  VQProgram_AttachDummyCommand(parent.p);
  EXPECT_EQ(VQUtils_MoveCommandsFrom(child, parent.p, nullptr), 0);
  EXPECT_EQ(parent.p->GetCommand(0).Get(), child);
  EXPECT_NE(VQProgram_GetDummyCommand(child), nullptr);
  // Drops the create reference; the slot in the parent still holds the child until the parent
  // goes.
  VQProgram_Release(child);
}

// One comparison: status is 0 when the arrays count as matching and 30 when they do not.
struct CompareCase {
  const char* name;
  std::vector<float> result, golden;
  int status;
};

// An element passes if either tolerance accepts it. 1.009 against 1 is 0.9% off and passes, while
// 1.011 is 1.1% off and fails. 0.00105 against 0.001 is 5% off but differs by just 0.00005, so the
// absolute tolerance accepts it; a difference of 0.0002 is too much for both.
TEST(FlatUtils, CompareAsFloatFollowsItsTolerances) {
  // NaN is not symmetric here: a NaN golden accepts the values tried against it, while a NaN
  // result fails against a number or an infinity.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A tolerance scaled by an infinite golden would be infinite and accept any finite result, and
  // subtracting equal infinities gives NaN. The infinity cases pin down both: 3.0e38 must fail and
  // equal infinities must match.
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<CompareCase> cases = {
      {"relative inside", {1.009f}, {1.0f}, 0},
      {"relative outside", {1.011f}, {1.0f}, 30},
      {"absolute inside", {0.00105f}, {0.001f}, 0},
      {"absolute outside", {0.0012f}, {0.001f}, 30},
      {"negative golden", {-2.01f}, {-2.0f}, 0},
      {"NaN result against a number", {nan}, {1.0f}, 30},
      {"number against a NaN golden", {1.0f}, {nan}, 0},
      {"infinity against a NaN golden", {inf}, {nan}, 0},
      {"NaN result against an infinite golden", {nan}, {inf}, 30},
      {"both NaN", {nan}, {nan}, 0},
      {"finite result against infinite golden", {3.0e38f}, {inf}, 30},
      {"opposite infinities", {-inf}, {inf}, 30},
      {"equal infinities", {inf}, {inf}, 0},
      {"infinite result against finite golden", {inf}, {1.0f}, 30},
  };
  for (const CompareCase& c : cases)
    EXPECT_EQ(VQUtils_CompareAsFloat(c.result.data(), c.golden.data(), c.result.size() * sizeof(float)), c.status)
        << c.name;
}

TEST(FlatUtils, CompareAsFloatLogsAndEndsAtTheEleventhDifference) {
  // Every element differs: only 11 are reported, the 11th ends it.
  std::vector<float> golden(20, 1.0f), result(20, 5.0f);
  {
    LogCapture capture(7 | VQ_LOG_DEBUG);
    // The size is in bytes and 3 bytes hold no whole float. Nothing to compare counts as a
    // mismatch, not as a match.
    EXPECT_EQ(VQUtils_CompareAsFloat(result.data(), golden.data(), 3), 30);
    EXPECT_EQ(capture.Matching("Compare size is zero!!").size(), 1u);
  }
  LogCapture capture(7 | VQ_LOG_DEBUG);
  EXPECT_EQ(VQUtils_CompareAsFloat(result.data(), golden.data(), result.size() * sizeof(float)), 30);
  EXPECT_EQ(capture.Matching("Result is not matched to golden value").size(), 11u);
  // One fewer than the eleven differences above, because the comparison ends at the eleventh
  // before logging this line for it.
  EXPECT_EQ(capture.Matching("Check Result ").size(), 10u);
  EXPECT_TRUE(capture.Matching("Result is matched!!").empty());
  std::vector<float> same(5, 2.0f);
  // 5 floats and 2 spare bytes make 22 bytes. The size is rounded down to whole floats, so the
  // spare bytes are ignored and do not cause a refusal.
  EXPECT_EQ(VQUtils_CompareAsFloat(same.data(), same.data(), 5 * sizeof(float) + 2), 0);
  EXPECT_EQ(capture.Matching("Result is matched!!").size(), 1u);
}

// A program recorded against one set of addresses, saved, loaded and bound
// to new memory copies its input to its output on replay.
TEST(FlatReplay, ALoadedProgramCopiesBoundInputToBoundOutput) {
  float recordedIn[16] = {}, recordedOut[16] = {};
  // With each dimension 1 there is a single block, so the strides are not needed and can be 0.
  const size_t stride[4] = {0, 0, 0, 0}, dimension[4] = {1, 1, 1, 1};
  char* block = nullptr;
  int size = 0;
  {
    Program program;
    ASSERT_EQ(VQProgram_AttachInputTensor(program.p, 0, recordedIn, sizeof(recordedIn), nullptr), 0);
    ASSERT_EQ(VQProgram_AttachOutputTensor(program.p, 0, recordedOut, sizeof(recordedOut), nullptr), 0);
    // The destination lies 4 floats inside the recorded output, so replay has to carry that offset
    // over to the new memory and not just match start addresses. The length is 8 floats, or 32
    // bytes.
    ASSERT_EQ(VQProgram_AttachMemoryCopy(program.p, recordedOut + 4, recordedIn, 8 * sizeof(float), stride, stride,
                                         dimension),
              0);
    CStream* stream = VQStream_Create();
    VQStream_Insert(stream, program.p);
    ASSERT_EQ(VQStream_SaveToBuffer(stream, &block, &size), 0);
    VQStream_Release(stream);
  }
  CStream* stream = VQStream_Create();
  ASSERT_EQ(VQStream_LoadByBuffer(stream, block, size), 0);
  delete[] block;
  // Taking ownership moves the stream's reference here, so the program outlives the stream
  // released next and is released at the end of the test.
  CProgram* loaded = VQObject_CastToProgram(VQStream_GetObjectOwnership(stream, 0));
  VQStream_Release(stream);
  ASSERT_NE(loaded, nullptr);
  // The inputs run from 0 to 7.5, so -1 cannot come from a copy and marks the elements that were
  // not written.
  std::vector<float> input(16), output(16, -1.0f);
  for (size_t i = 0; i < 16; ++i) input[i] = static_cast<float>(i) * 0.5f;
  ASSERT_EQ(VQProgram_SetInputHostPtr(loaded, 0, input.data()), 0);
  ASSERT_EQ(VQProgram_SetOutputHostPtr(loaded, 0, output.data()), 0);
  CContextLocal context;
  // The member Run takes the context whose address map leads from recorded addresses to bound
  // memory. The tensor lists were attached before the copy and so come first in the program.
  ASSERT_EQ(loaded->Run(VQ_PROGRAM_ANY, &context), 0);
  // Elements 4 to 11 receive inputs 0 to 7, so output[11] is input[7] = 3.5. The four elements on
  // either side keep their -1.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(output[i], i >= 4 && i < 12 ? input[i - 4] : -1.0f) << i;
  EXPECT_EQ(VQProgram_Run(loaded, VQ_PROGRAM_ANY), 0) << "without a replay context nothing is copied";
  VQProgram_Release(loaded);
}

}  // namespace
