// A file load reads the file through a window of its own, far smaller than
// the file: records of every length, fields that straddle the window's
// edge, runs longer than the window (byte blocks, strings, lists of
// references) load from the file exactly as from a buffer holding the same
// bytes, and a file that ends early fails the load.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DummyCommand.h"
#include "Program.h"
#include "StaticData.h"
#include "StreamBytes.h"
#include "StreamFileWrite.h"
#include "cl/CLCreateKernel.h"
#include "cl/CLCreateProgramWithSource.h"
#include "cl/CLSetKernelArg.h"
#include "cl/CLWaitForEvents.h"

namespace {

using VQ::CObject;
using VQ::CStream;

// A launch of the shape given, read from a record made here (recording one
// asks the driver for the kernel's program).
VQ::CPointer<CObject> Launch(uint32_t dim, uint64_t size, int waits) {
  Bytes record;
  record.Str(CStream::ms_szTopLevel).Str("CCLEnqueueNDRangeKernel").I64(0x51).I32(0);
  record.I64(0xa0).I64(0xb0).I64(0xc0).I32(static_cast<int32_t>(dim));
  record.I32(0);  // no offsets
  for (int list = 0; list < 2; ++list) {
    record.I32(static_cast<int32_t>(dim));
    for (uint32_t i = 0; i < dim; ++i) record.I64(size + i);
  }
  record.I32(waits);
  for (int i = 0; i < waits; ++i) record.I64(0xe0 + static_cast<uint64_t>(i));
  record.I64(0xee).I32(0);
  CStream stream;
  if (!stream.Load(record.data.data(), static_cast<int>(record.data.size()), 0) || stream.GetObjectCount() != 1)
    return nullptr;
  return stream.GetObjectAt(0);
}

// Records of every kind here, of many lengths, each a top-level object; the
// objects in made, in record order.
std::vector<char> MixedStream(std::vector<CObject*>& made) {
  CStream stream;
  auto add = [&](CObject* object) {
    stream.Insert(object);
    made.push_back(object);
  };
  const std::vector<size_t> blocks = {0, 1, 4000, 65535, 65536, 65537, 262143, 262144, 262145, 1 << 20, (3 << 20) + 7};
  std::vector<unsigned char> data(4 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  std::string source(300000, 's');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  for (int round = 0; round < 4000; ++round) {
    auto* dummy = new VQ::CDummyCommand();
    dummy->SetName(std::string(static_cast<size_t>(round % 53), static_cast<char>('A' + round % 26)).c_str());
    add(dummy);
    auto* argument = new VQ::CCLSetKernelArg();
    const size_t valueBytes[] = {4, 8, 13, 300};
    argument->Record(reinterpret_cast<cl_kernel>(0xc1), static_cast<cl_uint>(round), valueBytes[round % 4],
                     data.data() + round);
    add(argument);
    auto* wait = new VQ::CCLWaitForEvents();
    const cl_event events[5] = {reinterpret_cast<cl_event>(0xe1), reinterpret_cast<cl_event>(0xe2),
                                reinterpret_cast<cl_event>(0xe3), reinterpret_cast<cl_event>(0xe4), nullptr};
    wait->Record(static_cast<cl_uint>(round % 6), events);
    add(wait);
    const VQ::CPointer<CObject> launch =
        Launch(static_cast<uint32_t>(round % 4), round % 9 == 0 ? uint64_t{1} << 33 : 64, round % 7 == 0 ? 2 : 0);
    if (launch) add(launch);
    if (round % 5 == 0) {
      auto* kernel = new VQ::CCLCreateKernel();
      kernel->Record(reinterpret_cast<cl_program>(0xb1), source.substr(0, static_cast<size_t>(round % 97)).c_str(),
                     reinterpret_cast<cl_kernel>(0xc2));
      add(kernel);
    }
    if (round % 400 == 7) {
      auto* bytes = new VQ::CStaticData();
      bytes->Record(data.data(), blocks[static_cast<size_t>(round / 400) % blocks.size()]);
      add(bytes);
      auto* sources = new VQ::CCLCreateProgramWithSource();
      const char* strings[2] = {source.c_str(), "short"};
      const size_t lengths[2] = {source.size() - static_cast<size_t>(round), 5};
      sources->Record(reinterpret_cast<cl_context>(0xa1), 2, strings, lengths, reinterpret_cast<cl_program>(0xb2));
      add(sources);
      // A name longer than the window.
      auto* named = new VQ::CDummyCommand();
      named->SetName(source.c_str());
      add(named);
    }
    if (round % 100 == 3) {
      auto* large = new VQ::CCLSetKernelArg();
      large->Record(reinterpret_cast<cl_kernel>(0xc3), 1, 70000, data.data());
      add(large);
    }
  }
  return SaveBytes(stream);
}

// The record stream as saved again, each record's identity replaced by its
// place: the top-level objects, all records, in record order.
std::vector<char> Canonical(CStream& stream) {
  std::vector<char> bytes = SaveBytes(stream);
  size_t at = 0;
  for (int i = 0; i < stream.GetObjectCount(); ++i) {
    const CObject* object = stream.GetObjectAt(i);
    int32_t length = 0;
    if (at + 14 > bytes.size()) return {};
    std::memcpy(&length, &bytes[at + 10], 4);
    const uint64_t place = static_cast<uint64_t>(i) + 1;
    if (at + 22 + static_cast<size_t>(length) > bytes.size()) return {};
    std::memcpy(&bytes[at + 14 + static_cast<size_t>(length)], &place, 8);
    at += 10 + static_cast<size_t>(object->GetDiskUsed());
  }
  return at == bytes.size() ? bytes : std::vector<char>();
}

}  // namespace

TEST(FileWindow, RecordsOfEveryLengthLoadFromAFileAsFromABuffer) {
  std::vector<CObject*> made;
  const std::vector<char> bytes = MixedStream(made);
  ASSERT_EQ(made.size(), 4 * 4000u + 800 + 3 * 10 + 40);
  ASSERT_GT(bytes.size(), size_t{8} << 20);
  TempFolder folder("tarv-file-window");
  const std::string path = WriteStreamFile(folder, "mixed.tarv", bytes);

  CStream fromBuffer;
  ASSERT_TRUE(fromBuffer.Load(bytes.data(), static_cast<int>(bytes.size()), 0));
  ASSERT_EQ(static_cast<size_t>(fromBuffer.GetObjectCount()), made.size());
  CStream fromFile;
  ASSERT_TRUE(fromFile.Load(path.c_str()));
  ASSERT_EQ(fromFile.GetObjectCount(), fromBuffer.GetObjectCount());
  const std::vector<char> expected = Canonical(fromBuffer);
  ASSERT_EQ(expected.size(), bytes.size());
  EXPECT_TRUE(Canonical(fromFile) == expected);
}

TEST(FileWindow, ReferenceListsLongerThanTheWindowLoadWhole) {
  // One program of 100,000 commands: its list of identities is 800,000 bytes.
  CStream stream;
  auto* program = new VQ::CProgram();
  for (int i = 0; i < 100000; ++i) {
    auto* dummy = new VQ::CDummyCommand();
    dummy->SetName(std::to_string(i).c_str());
    program->AttachCommand(dummy);
  }
  stream.Insert(program);
  const std::vector<char> bytes = SaveBytes(stream);
  TempFolder folder("tarv-file-window");
  const std::string path = WriteStreamFile(folder, "program.tarv", bytes);
  CStream loaded;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  ASSERT_EQ(loaded.GetObjectCount(), 1);
  VQ::CProgram* back = VQ::ObjectCast<VQ::CProgram>(loaded.GetObjectAt(0));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetCommandCount(), 100000);
  for (int i = 0; i < 100000; i += 997) EXPECT_EQ(back->GetCommand(i)->GetName(), std::to_string(i));
  EXPECT_TRUE(SaveBytes(loaded).size() == bytes.size());
}

TEST(FileWindow, AFileThatEndsEarlyFailsTheLoad) {
  std::vector<CObject*> made;
  const std::vector<char> bytes = MixedStream(made);
  TempFolder folder("tarv-file-window");
  // Cut inside the first window, at its edge, in later windows, inside a
  // long run and one byte before the end.
  for (size_t cut :
       {size_t{5000}, size_t{262144 - 17}, size_t{262144}, size_t{3} << 20, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::string path = WriteStreamFile(folder, "cut" + std::to_string(cut) + ".tarv", bytes, cut);
    CStream stream;
    EXPECT_FALSE(stream.Load(path.c_str()));
  }
}
