// The data-binding commands: records, load checks, tensor order, binding and
// what a run enters in the replay context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Config.h"
#include "ContextLocal.h"
#include "Debug.h"
#include "DynamicData.h"
#include "InputTensors.h"
#include "JsonLog.h"
#include "LogCapture.h"
#include "OutputTensors.h"
#include "Program.h"
#include "StaticData.h"
#include "TempFolder.h"

namespace {

using namespace VQ;

// Drives the data-binding commands through recording, saving and loading, running into a replay
// context, copying and dumping. The save tests turn an object into bytes, read or patch fields at
// computed offsets and load the result, so they fix the byte layout as well as the behaviour. The
// run tests look up recorded addresses in the context's buffer map, or a recorded descriptor
// variable in its resource map, to see what is live there. The bit-true switch outlives a single
// object, so tests set it through a scoped guard.
std::vector<char> SaveBytes(CObject* object) {
  CStream stream;
  stream.Insert(object);
  char* block = nullptr;
  int size = 0;
  EXPECT_TRUE(stream.Save(block, size));
  std::vector<char> bytes(block, block + size);
  // Save hands the block over to its caller, who must release it with delete[].
  delete[] block;
  return bytes;
}

bool LoadBytes(CStream& stream, const std::vector<char>& bytes) {
  return stream.Load(bytes.data(), static_cast<int>(bytes.size()), 0);
}

// Copies the bytes out instead of casting, because fields follow a class name of varying length
// and may be unaligned: the fields of a CStaticData start at 10 + 4 + 11 + 8 + 4 = 37. The caller
// must keep offset + sizeof(T) within the vector.
template <class T>
T Read(const std::vector<char>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Overwrites a field in place and keeps the length, so a patched stream differs from the good one
// in that field alone. The same bounds rule as for Read applies.
template <class T>
void Write(std::vector<char>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Bytes of the record frame of a top-level object with an empty name.
size_t FrameBytes(const char* className) { return 10 + 4 + std::strlen(className) + 8 + 4; }

const void* P(uintptr_t value) { return reinterpret_cast<const void*>(value); }

// Sets the bit-true switch for a scope. The destructor turns it off and does not restore an
// earlier value, so guards must not be nested: the end of an inner one would switch off the outer
// one too.
class BitTrue {
 public:
  explicit BitTrue(bool on) { VQConfig_DebugBitTrue(on); }
  ~BitTrue() { VQConfig_DebugBitTrue(false); }
};

// ---- records -------------------------------------------------------------------

TEST(StaticDataRecord, SavesPointerSizeAndBytesAndLoadsThemBack) {
  unsigned char source[16];
  for (int i = 0; i < 16; ++i) source[i] = static_cast<unsigned char>(0xA0 + i);
  CPointer<CStaticData> data(new CStaticData());
  data->Record(source, sizeof(source));
  // 16 is the fixed part of the frame (4 + 8 + 4), 11 the length of the class name, 20 the
  // pointer, size and byte count, and the last 16 the data: 63 in all. The ten bytes ahead of the
  // first record are not part of it.
  EXPECT_EQ(data->GetDiskUsed(), 16 + 11 + 20 + 16);

  std::vector<char> bytes = SaveBytes(data);
  ASSERT_EQ(bytes.size(), 10u + static_cast<size_t>(data->GetDiskUsed()));
  size_t fields = FrameBytes("CStaticData");
  EXPECT_EQ(Read<uint64_t>(bytes, fields), reinterpret_cast<uintptr_t>(source));
  EXPECT_EQ(Read<uint64_t>(bytes, fields + 8), 16u);
  EXPECT_EQ(Read<uint32_t>(bytes, fields + 16), 16u);
  EXPECT_EQ(std::memcmp(bytes.data() + fields + 20, source, 16), 0);

  CStream stream;
  ASSERT_TRUE(LoadBytes(stream, bytes));
  CStaticData* loaded = ObjectCast<CStaticData>(stream.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetPtr(), source);
  EXPECT_EQ(loaded->GetSize(), 16u);
  ASSERT_EQ(loaded->GetDataSize(), 16u);
  EXPECT_EQ(std::memcmp(loaded->GetData(), source, 16), 0);
}

TEST(DynamicDataRecord, SavesItsFourFieldsInOrder) {
  int fd = 3;
  CPointer<CDynamicData> data(new CDynamicData());
  data->Record(-7, P(0x1234), 0x1122334455ull, &fd);
  data->SetHostPtr(reinterpret_cast<void*>(0x999));
  EXPECT_EQ(data->GetDiskUsed(), 16 + 12 + 28);
  std::vector<char> bytes = SaveBytes(data);
  size_t fields = FrameBytes("CDynamicData");
  ASSERT_EQ(bytes.size(), fields + 28);
  // The saved order is not the argument order of Record: the descriptor pointer sits at offset 12,
  // ahead of the size at 20.
  EXPECT_EQ(Read<int32_t>(bytes, fields), -7);
  EXPECT_EQ(Read<uint64_t>(bytes, fields + 4), 0x1234u);
  EXPECT_EQ(Read<uint64_t>(bytes, fields + 12), reinterpret_cast<uintptr_t>(&fd));
  EXPECT_EQ(Read<uint64_t>(bytes, fields + 20), 0x1122334455ull);

  CStream stream;
  ASSERT_TRUE(LoadBytes(stream, bytes));
  CDynamicData* loaded = ObjectCast<CDynamicData>(stream.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetId(), -7);
  EXPECT_EQ(loaded->GetHostPtr(), nullptr) << "the binding is not saved";
  // What is saved is the address of the descriptor variable, not the value 3 it holds, so a loaded
  // object has no descriptor until one is set.
  EXPECT_EQ(loaded->GetFd(), -1);
}

// A block whose byte count disagrees with its recorded size is refused, so a
// run can never map more bytes than the copy holds.
TEST(StaticDataRecord, LoadFailsWhenByteCountAndRecordedSizeDisagree) {
  unsigned char source[16] = {};
  CPointer<CStaticData> data(new CStaticData());
  data->Record(source, sizeof(source));
  const std::vector<char> good = SaveBytes(data);
  const size_t sizeField = FrameBytes("CStaticData") + 8;
  struct Case {
    uint64_t recordedSize;
    bool loads;
  };
  // The stream holds 16 bytes in each case. 17, 15 and 1 << 40 are refused, but a recorded size of
  // 0 loads although it differs from the count. A refused stream is left with no object.
  for (Case c : {Case{16, true}, Case{17, false}, Case{15, false}, Case{1ull << 40, false}, Case{0, true}}) {
    std::vector<char> bytes = good;
    Write<uint64_t>(bytes, sizeField, c.recordedSize);
    CStream stream;
    EXPECT_EQ(LoadBytes(stream, bytes), c.loads) << c.recordedSize;
    EXPECT_EQ(stream.GetObjectCount(), c.loads ? 1 : 0);
  }
  // A byte count running past the end of the stream fails too.
  std::vector<char> bytes = good;
  // Count and size are both set to 1000, so they agree with each other and the missing bytes alone
  // must make the load fail.
  Write<uint32_t>(bytes, sizeField + 8, 1000);
  Write<uint64_t>(bytes, sizeField, 1000);
  CStream stream;
  EXPECT_FALSE(LoadBytes(stream, bytes));
}

// Blocks of a few MiB take the large-block path on save, file load and
// resize; the bytes survive unchanged.
TEST(StaticDataRecord, ALargeBlockRoundTripsThroughAFile) {
  std::vector<unsigned char> source((5u << 20) + 3);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7u);
  CPointer<CStaticData> data(new CStaticData());
  data->Record(source.data(), source.size());
  TempFolder folder;
  const std::string path = folder.File("replay_large.tarv");
  {
    CStream out;
    out.Insert(data);
    ASSERT_TRUE(out.Save(path.c_str()));
  }
  CStream in;
  ASSERT_TRUE(in.Load(path.c_str()));
  CStaticData* loaded = ObjectCast<CStaticData>(in.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetDataSize(), source.size());
  EXPECT_EQ(std::memcmp(loaded->GetData(), source.data(), source.size()), 0);
  loaded->Allocate(source.size() + (3u << 20));
  EXPECT_EQ(loaded->GetData()[source.size() + 1000], 0);
  EXPECT_EQ(loaded->GetData()[source.size() - 1], source.back());
}

TEST(StaticDataRecord, AllocateResizesTheCopyOnlyAndARunMapsNoMoreThanItHolds) {
  unsigned char source[64] = {};
  CStaticData data;
  data.Record(source, sizeof(source));
  data.Allocate(32);
  EXPECT_EQ(data.GetSize(), 64u);
  EXPECT_EQ(data.GetDataSize(), 32u);
  CContextLocal context;
  EXPECT_EQ(data.Run(VQ_PROGRAM_ANY, &context), 0);
  // The recorded size is still 64 but 32 bytes are held, so the run maps offsets 0 to 31 and
  // offset 32 finds nothing.
  EXPECT_EQ(VQBufMap_Get(context.m_kBufMap, source + 31), data.GetData() + 31);
  EXPECT_EQ(VQBufMap_Get(context.m_kBufMap, source + 32), nullptr);
}

// ---- tensor lists --------------------------------------------------------------

TEST(TensorLists, AddRecordTwiceKeepsTheSecondRecordAndCopy) {
  // With the switch on, AddRecord also keeps a copy of the bytes. The repeated id 4 must replace
  // both record and copy, so the one copy left has 8 bytes, not 4.
  BitTrue on(true);
  unsigned char first[4] = {1, 1, 1, 1}, second[8] = {2, 2, 2, 2, 2, 2, 2, 2};
  CInputTensors inputs;
  inputs.AddRecord(4, first, sizeof(first), nullptr);
  inputs.AddRecord(4, second, sizeof(second), nullptr);
  ASSERT_EQ(inputs.GetRecords().size(), 1u);
  EXPECT_EQ(inputs.FindRecord(4)->GetPtr(), second);
  ASSERT_EQ(inputs.GetInputsForBitTrue().size(), 1u);
  EXPECT_EQ(inputs.GetInputsForBitTrue()[0].second->GetDataSize(), 8u);
  EXPECT_EQ(inputs.FindRecord(5), nullptr);
}

// Ids 5, 1, 3: records saved, dumped and run in id order, copies in the
// order they were added; -1 is a valid id and sorts first.
TEST(TensorLists, RecordsGoInIdOrderAndCopiesInAddedOrder) {
  BitTrue on(true);
  unsigned char m5[4] = {5}, m1[4] = {1}, m3[4] = {3}, mNeg[4] = {9};
  CPointer<CInputTensors> inputs(new CInputTensors());
  inputs->AddRecord(5, m5, 4, nullptr);
  inputs->AddRecord(1, m1, 4, nullptr);
  inputs->AddRecord(3, m3, 4, nullptr);
  // Two 4-byte counts, then 12 bytes (id 4, reference 8) for each of three records and three
  // copies: 16 + 13 + 8 + 72 = 109. The objects referred to are not counted here.
  EXPECT_EQ(inputs->GetDiskUsed(), 16 + 13 + 8 + 12 * 6);

  std::vector<char> bytes = SaveBytes(inputs);
  size_t fields = FrameBytes("CInputTensors");
  ASSERT_EQ(Read<int32_t>(bytes, fields), 3);
  std::vector<int32_t> ids, copyIds;
  for (size_t i = 0; i < 3; ++i) ids.push_back(Read<int32_t>(bytes, fields + 4 + 12 * i));
  // The second count follows the first count and three pairs, at 4 + 3 * 12 = 40, so the copy ids
  // start at 44.
  ASSERT_EQ(Read<int32_t>(bytes, fields + 40), 3);
  for (size_t i = 0; i < 3; ++i) copyIds.push_back(Read<int32_t>(bytes, fields + 44 + 12 * i));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(copyIds, (std::vector<int32_t>{5, 1, 3}));
  // The records and copies are written as objects of their own, 56 and 51 bytes each: 10 + 109 +
  // 168 + 153 = 440.
  EXPECT_EQ(bytes.size(),
            10u + static_cast<size_t>(inputs->GetDiskUsed()) + 3u * (16 + 12 + 28) + 3u * (16 + 11 + 20 + 4));

  // The run enters the records in id order, then the copies in added order.
  std::vector<const void*> order;
  {
    // The order of entry is read from the logged lines, so info logging has to be on during the
    // run.
    LogCapture capture(7 | VQ_LOG_INFO);
    CContextLocal context;
    EXPECT_EQ(inputs->Run(VQ_PROGRAM_ANY, &context), 0);
    for (const std::string& line : capture.Matching("ptr(")) {
      for (const void* p : {static_cast<const void*>(m5), static_cast<const void*>(m1), static_cast<const void*>(m3)}) {
        char text[64];
        // The comma after the address keeps it from matching as the beginning of a longer one.
        std::snprintf(text, sizeof(text), "ptr(%p,", p);
        if (line.find(text) != std::string::npos) order.push_back(p);
      }
    }
  }
  EXPECT_EQ(order, (std::vector<const void*>{m1, m3, m5, m5, m1, m3}));

  inputs->AddRecord(-1, mNeg, 4, nullptr);
  EXPECT_EQ(inputs->GetRecords().begin()->first, -1);

  CJsonLog log;
  inputs->DumpLog(log);
  std::string text = log.GetText().GetText();
  size_t last = 0;
  for (const void* p : {static_cast<const void*>(mNeg), static_cast<const void*>(m1), static_cast<const void*>(m3),
                        static_cast<const void*>(m5)}) {
    char value[64];
    // Dynamic data pads this key with three spaces and static data with four, so the copies in the
    // same dump cannot match. Each position must lie beyond the one before, which proves the
    // order.
    std::snprintf(value, sizeof(value), "\"m_ptr   \" : \"%p\"", p);
    size_t at = text.find(value);
    ASSERT_NE(at, std::string::npos) << value;
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_NE(text.find("\"DynamicData\" : \n["), std::string::npos);
}

TEST(TensorLists, LoadedListsRebuildRecordsAndCopies) {
  BitTrue on(true);
  unsigned char a[8] = {7, 7}, b[4] = {8};
  CPointer<CProgram> program(new CProgram());
  CPointer<CInputTensors> inputs(new CInputTensors());
  CPointer<COutputTensors> outputs(new COutputTensors());
  inputs->AddRecord(2, a, sizeof(a), nullptr);
  outputs->AddRecord(0, b, sizeof(b), nullptr);
  // As commands of a program the lists are themselves reached by reference, so the load has to
  // link two levels: program to list, then list to record or copy.
  program->AttachCommand(inputs);
  program->AttachCommand(outputs);
  std::vector<char> bytes = SaveBytes(program);

  CStream stream;
  ASSERT_TRUE(LoadBytes(stream, bytes));
  CProgram* loaded = ObjectCast<CProgram>(stream.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  CInputTensors* in = ObjectCast<CInputTensors>(loaded->GetCommand(0).Get());
  COutputTensors* out = ObjectCast<COutputTensors>(loaded->GetCommand(1).Get());
  ASSERT_TRUE(in && out);
  ASSERT_NE(in->FindRecord(2), nullptr);
  EXPECT_EQ(in->FindRecord(2)->GetSize(), 8u);
  ASSERT_EQ(in->GetInputsForBitTrue().size(), 1u);
  EXPECT_EQ(in->GetInputsForBitTrue()[0].second->GetData()[0], 7);
  ASSERT_NE(out->FindRecord(0), nullptr);
  // An output list has a single count and no section for copies: 16 + 14 + 4 + 12 = 46.
  EXPECT_EQ(out->GetDiskUsed(), 16 + 14 + 4 + 12);
}

// A tensor reference that resolves to nothing, or to a record of another
// id, leaves no empty entry behind: nothing unresolved is run or saved.
TEST(TensorLists, UnresolvedOrMismatchedReferencesLeaveNoEntry) {
  unsigned char a[4] = {}, b[4] = {};
  CPointer<COutputTensors> outputs(new COutputTensors());
  outputs->AddRecord(1, a, 4, nullptr);
  outputs->AddRecord(2, b, 4, nullptr);
  const std::vector<char> good = SaveBytes(outputs);
  // Skips the 4-byte count. Pairs are saved in id order, so the first is id 1, with its id at
  // pairs and its reference at pairs + 4.
  const size_t pairs = FrameBytes("COutputTensors") + 4;

  std::vector<char> dangling = good;
  Write<uint64_t>(dangling, pairs + 4, 0xDEAD0000ull);  // first pair's identity
  CStream first;
  ASSERT_TRUE(LoadBytes(first, dangling));
  COutputTensors* loaded = ObjectCast<COutputTensors>(first.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->FindRecord(1), nullptr);
  EXPECT_NE(loaded->FindRecord(2), nullptr);
  CContextLocal context;
  EXPECT_EQ(loaded->Run(VQ_PROGRAM_ANY, &context), 0);
  // Saving again writes one pair, already within GetDiskUsed, and one record of 56 bytes; the
  // dropped entry leaves no trace.
  EXPECT_EQ(SaveBytes(loaded).size(), 10u + loaded->GetDiskUsed() + (16 + 12 + 28));

  std::vector<char> renamed = good;
  Write<int32_t>(renamed, pairs, 9);  // saved id 9, record's own id 1
  CStream second;
  ASSERT_TRUE(LoadBytes(second, renamed));
  loaded = ObjectCast<COutputTensors>(second.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  // The record's own id decides where it is filed: it is found under 1, and 9 is not left as an
  // empty key, so the count stays at 2.
  EXPECT_EQ(loaded->FindRecord(9), nullptr);
  EXPECT_NE(loaded->FindRecord(1), nullptr);
  EXPECT_EQ(loaded->GetRecords().size(), 2u);
}

// A load that fails after a top-level tensor list leaves that list unlinked:
// it must hold no unresolved record or copy.
TEST(TensorLists, AFailedLoadLeavesNoUnresolvedCopies) {
  BitTrue on(true);
  unsigned char a[4] = {};
  CPointer<CInputTensors> inputs(new CInputTensors());
  inputs->AddRecord(1, a, 4, nullptr);
  std::vector<char> bytes = SaveBytes(inputs);
  // Starts a frame for a class called Bogus: a little-endian name length of 5, then the five
  // letters, 9 bytes together. The end is given explicitly because the array contains zero bytes
  // and closes with one more.
  const char junk[] = "\x05\0\0\0Bogus";
  // 10 + GetDiskUsed is where the list's own record ends and the next object begins. The list is
  // therefore read in full before the load fails, while its record and copy are not reached.
  bytes.insert(bytes.begin() + static_cast<long>(10 + inputs->GetDiskUsed()), junk, junk + 9);
  CStream stream;
  EXPECT_FALSE(LoadBytes(stream, bytes));
  // The list stays in the stream after the failure, so a caller can still run or save it. Both
  // must work with nothing linked, and the save then contains the list alone.
  ASSERT_EQ(stream.GetObjectCount(), 1);
  CInputTensors* loaded = ObjectCast<CInputTensors>(stream.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->GetRecords().empty());
  EXPECT_TRUE(loaded->GetInputsForBitTrue().empty());
  CContextLocal context;
  EXPECT_EQ(loaded->Run(VQ_PROGRAM_ANY, &context), 0);
  EXPECT_EQ(SaveBytes(loaded).size(), 10u + loaded->GetDiskUsed());
}

// ---- runs --------------------------------------------------------------------

TEST(DataRuns, UnboundDynamicDataEntersItsRangeWithANullLiveAddress) {
  CDynamicData data;
  data.Record(0, P(0x7000), 64, nullptr);
  CContextLocal context;
  EXPECT_EQ(data.Run(VQ_PROGRAM_ANY, &context), 0);
  const CBufferMap::_Buffer* entry = context.m_kBufMap.GetEntry(0x7000);
  // The range covers 0x7000 to 0x703F. 0x7010 lies inside it, yet the lookup must give null and
  // not 0 + 0x10, which would look like a valid address.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->m_lLive, 0);
  EXPECT_EQ(entry->m_ulSize, 64u);
  EXPECT_EQ(VQBufMap_Get(context.m_kBufMap, P(0x7010)), nullptr);
  // No descriptor variable was recorded, so the resource map gets no entry.
  EXPECT_TRUE(context.m_kResMap.m_kMap.empty());
}

TEST(DataRuns, TheDescriptorEntryReadsTheDescriptorBoundAtLookup) {
  // Serves as a lookup key: the address the descriptor variable had at recording time, not one to
  // read from.
  const int* recordedVariable = reinterpret_cast<const int*>(0x8000);
  CDynamicData data;
  data.Record(0, P(0x9000), 16, recordedVariable);
  data.SetFd(11, true);
  CContextLocal context;
  EXPECT_EQ(data.Run(VQ_PROGRAM_ANY, &context), 0);
  uint32_t tag = 0;
  // The lookup yields a pointer to the bound descriptor, and the tag carries the second argument
  // of SetFd as 1 or 0. A second run in the same context must show the new value and tag, 12 and
  // 0.
  const int* live = VQResMap_Get(context.m_kResMap, recordedVariable, &tag);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(*live, 11);
  EXPECT_EQ(tag, 1u);
  data.SetFd(12, false);
  EXPECT_EQ(data.Run(VQ_PROGRAM_ANY, &context), 0);
  live = VQResMap_Get(context.m_kResMap, recordedVariable, &tag);
  EXPECT_EQ(*live, 12);
  EXPECT_EQ(tag, 0u);
}

// The run enters the records first and the copies after them under the same recorded addresses, so
// with the switch on a copy takes over from the bound buffer.
TEST(DataRuns, BitTrueCopiesReplaceBoundInputsOnlyWhileTheSwitchIsOn) {
  unsigned char recorded[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char bound[8] = {};
  CInputTensors inputs;
  {
    BitTrue on(true);
    inputs.AddRecord(0, recorded, sizeof(recorded), nullptr);
  }
  inputs.FindRecord(0)->SetHostPtr(bound);
  for (bool switchOn : {false, true}) {
    // The copy was taken under an earlier guard, so this loop varies the switch at replay alone.
    // Each pass uses a new context, which keeps entries of one run out of the next.
    BitTrue atReplay(switchOn);
    CContextLocal context;
    EXPECT_EQ(inputs.Run(VQ_PROGRAM_ANY, &context), 0);
    // Offset 2 tells the two sources apart: the bound buffer holds 0 there, the recorded copy 3.
    const unsigned char* live = static_cast<const unsigned char*>(VQBufMap_Get(context.m_kBufMap, recorded + 2));
    if (switchOn) {
      ASSERT_NE(live, bound + 2);
      EXPECT_EQ(*live, 3);
    } else {
      EXPECT_EQ(live, bound + 2);
    }
  }
}

TEST(DataRuns, WithoutAReplayContextNothingIsEntered) {
  unsigned char bytes[4] = {};
  CStaticData data;
  data.Record(bytes, 4);
  CDynamicData dynamic;
  dynamic.Record(0, bytes, 4, nullptr);
  COutputTensors outputs;
  outputs.AddRecord(0, bytes, 4, nullptr);
  // Called without arguments, a run has no context to fill and must still report success, 0.
  EXPECT_EQ(data.Run(), 0);
  EXPECT_EQ(dynamic.Run(), 0);
  EXPECT_EQ(outputs.Run(), 0);
}

// ---- copies and dumps ------------------------------------------------------------

TEST(DataCopies, AProgramCopyKeepsDynamicDataAndEmptiesTheOthers) {
  unsigned char bytes[4] = {};
  CPointer<CProgram> program(new CProgram());
  CPointer<CDynamicData> dynamic(new CDynamicData());
  dynamic->Record(3, bytes, 4, nullptr);
  dynamic->SetHostPtr(bytes);
  CPointer<CStaticData> data(new CStaticData());
  data->Record(bytes, 4);
  CPointer<CInputTensors> inputs(new CInputTensors());
  inputs->AddRecord(0, bytes, 4, nullptr);
  for (CCommand* command : std::vector<CCommand*>{dynamic, data, inputs}) program->AttachCommand(command);
  // The copy has the same three commands at the same positions. The dynamic one keeps its id and
  // even its live binding, while the static one has neither bytes nor a size and the input list
  // has no records.
  CPointer<CProgram> copy(static_cast<CProgram*>(program->CopyConstructTo()));
  CDynamicData* dynamicCopy = ObjectCast<CDynamicData>(copy->GetCommand(0).Get());
  CStaticData* dataCopy = ObjectCast<CStaticData>(copy->GetCommand(1).Get());
  CInputTensors* inputsCopy = ObjectCast<CInputTensors>(copy->GetCommand(2).Get());
  ASSERT_TRUE(dynamicCopy && dataCopy && inputsCopy);
  EXPECT_EQ(dynamicCopy->GetId(), 3);
  EXPECT_EQ(dynamicCopy->GetHostPtr(), bytes);
  EXPECT_EQ(dataCopy->GetDataSize(), 0u);
  EXPECT_EQ(dataCopy->GetSize(), 0u);
  EXPECT_TRUE(inputsCopy->GetRecords().empty());
}

TEST(DataDumps, KeysAreWrittenExactlyInOrder) {
  unsigned char bytes[4] = {};
  CDynamicData dynamic;
  // The dump shows the size as 32 bits, so 0x100000004 appears as 4; the saved field keeps 64
  // bits.
  dynamic.Record(3, bytes, 0x100000004ull, nullptr);
  CStaticData data;
  data.Record(bytes, 4);
  struct Case {
    const CObject* object;
    std::vector<std::string> keys;
  };
  for (const Case& c :
       {Case{&dynamic,
             {"\"DiskUsed\" : \"56\"", "\"m_id    \" : \"3\"", "\"m_ptr   \" : \"0x", "\"m_fd_ptr\" : \"",
              "\"m_size  \" : \"4\""}},
        Case{&data,
             {"\"DiskUsed\" : \"51\"", "\"m_ptr    \" : \"0x", "\"m_size   \" : \"4\"", "\"m_kBuffer\" : \"0x"}}}) {
    CJsonLog log;
    c.object->DumpLog(log);
    std::string text = log.GetText().GetText();
    size_t last = 0;
    for (const std::string& key : c.keys) {
      // Each search starts at the previous match, so a key written too early is not found. The
      // expected DiskUsed values are 16 + 12 + 28 = 56 and 16 + 11 + 20 + 4 = 51.
      size_t at = text.find(key, last);
      ASSERT_NE(at, std::string::npos) << key << " in " << text;
      last = at;
    }
  }
}

// A saved frame names its class as text and FindFactory looks up by that text, so the registered
// names must match the saved ones.
TEST(DataFactories, AreRegisteredUnderTheirClassNames) {
  for (const char* name : {"CStaticData", "CDynamicData", "CInputTensors", "COutputTensors"})
    EXPECT_NE(CObject::FindFactory(name), nullptr) << name;
}

}  // namespace

// A file save goes out through a window of its own: small records that fill
// it many times over and runs larger than it, one straddling its edge, give
// the header followed by exactly the bytes a buffer save gives.
TEST(StaticDataRecord, AFileSaveWritesTheBytesOfABufferSave) {
  CPointer<CProgram> program(new CProgram());
  std::vector<unsigned char> source((3u << 20) + 11);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 13u + 1u);
  const size_t sizes[] = {700, 5, (1u << 20) - 40, 0, 1u << 20, 3, (3u << 20) + 11};
  for (int round = 0; round < 900; ++round) {
    size_t size = round % 150 == 0 ? sizes[(round / 150) % 7] : sizes[round % 4 == 1 ? 1 : 0];
    CPointer<CStaticData> data(new CStaticData());
    data->Record(source.data(), size);
    program->AttachCommand(data);
  }
  CStream stream;
  stream.Insert(program);
  char* block = nullptr;
  int size = 0;
  ASSERT_TRUE(stream.Save(block, size));
  std::unique_ptr<char[]> owned(block);
  TempFolder folder;
  const std::string path = folder.File("core2_window.tarv");
  ASSERT_TRUE(stream.Save(path.c_str()));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<char> written(static_cast<size_t>(size) + CVersion::LENGTH + 1);
  size_t got = std::fread(written.data(), 1, written.size(), file);
  std::fclose(file);
  ASSERT_EQ(got, static_cast<size_t>(size) + CVersion::LENGTH);
  EXPECT_EQ(std::memcmp(written.data(), CVersion::CURRENT, CVersion::LENGTH), 0);
  EXPECT_EQ(std::memcmp(written.data() + CVersion::LENGTH, block, static_cast<size_t>(size)), 0);
}
