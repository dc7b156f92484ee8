/*
 * Builds object graphs in memory or lays record bytes out by hand, runs them through CStream and
 * checks the resulting bytes, objects, log messages and refusals. A record is a class name, an
 * identity, the object's name and then its own fields; a top-level one is preceded by the VQRoot
 * marker. References travel as identities and are linked to objects on load, so the tests look at
 * sharing, order, unresolved references, nesting depth and run size. The later save tests rely on
 * Size leaving a registration behind that the next save has to check against the graph. Files
 * carry a 17-byte version header that buffers do not.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "Bool.h"
#include "DummyCommand.h"
#include "LogCapture.h"
#include "Program.h"
#include "StreamBytes.h"
#include "TempFolder.h"
#include "UpdateBool.h"

namespace {

using VQ::CBool;
using VQ::CCommand;
using VQ::CDummyCommand;
using VQ::CObject;
using VQ::CPointer;
using VQ::CProgram;
using VQ::CStream;
using VQ::CVersion;

// Opening truncates whatever the path held, and the stream's destructor flushes and closes the
// file before the function returns, so a Load straight afterwards sees exactly these bytes.
void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The empty braces make a default istreambuf_iterator, which is the end of input. The iterator
// hands over raw characters without skipping white space, and a file that did not open gives an
// empty vector.
std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The sum is 10 bytes for the marker (a 4-byte length and six letters), 57 for the program and 29
// for the command. The program takes 4+8 for its class name, 8 for the identity, 4 for the empty
// name, 8 for two integers, 16 for two slots and 9 for the condition.
TEST(RecordStream, ProgramWithOneMarkerIs96Bytes) {
  CProgram* program = new CProgram(VQ_PROGRAM_ANY);
  CDummyCommand* dummy = new CDummyCommand();
  program->AttachCommand(dummy);
  CStream stream;
  stream.Insert(program);
  EXPECT_EQ(stream.Size(), 96);

  Bytes expected;
  expected.Str("VQRoot");
  expected.Str("CProgram").Ptr(program).Str("");
  // One command is attached but two slots are written, the second as a zero identity: the record
  // holds the slot array with its unused room. The last byte and identity are the condition's
  // value and the flag it refers to, zero when there is none.
  expected.I32(0xFFFF).I32(2).Ptr(dummy).I64(0).U8(0).I64(0);
  expected.Str("CDummyCommand").Ptr(dummy).Str("");
  ASSERT_EQ(expected.data.size(), 96u);
  EXPECT_EQ(SaveBytes(stream), expected.data);
}

TEST(RecordStream, FileRoundTripRebuildsTheTree) {
  TempFolder folder;
  std::string path = folder.File("roundtrip.tarv");
  CStream out;
  {
    // These raw pointers are confined to the block. Once it ends the tree is held through the
    // stream's reference to root, and the names are free for the loaded copies below.
    CProgram* root = new CProgram(VQ_PROGRAM_EXECUTE);
    root->SetName("root");
    CProgram* child = new CProgram(VQ_PROGRAM_INIT);
    CBool* flag = new CBool();
    flag->Set(true);
    child->SetBooleanCondition(flag, true);
    // The same flag serves as the child's condition and as the command's target, giving two
    // references to one record; the loaded pair must again point at one object rather than at two
    // equal ones.
    child->AttachCommand(new VQ::CUpdateBool(flag, false));
    root->AttachCommand(child);
    root->AttachCommand(new CDummyCommand());
    out.Insert(root);
  }
  ASSERT_TRUE(out.Save(path.c_str()));
  std::vector<char> file = ReadFile(path);
  ASSERT_GE(file.size(), 17u);
  // The explicit length keeps the terminating zero, which is the header's 17th byte; a plain
  // literal would stop at 16.
  EXPECT_EQ(std::string(file.data(), 17), std::string("Tarv Version 0.9\0", 17));

  CStream in;
  ASSERT_TRUE(in.Load(path.c_str()));
  // The combined number is the major part times 100 plus the minor, so 0.9 gives 9.
  EXPECT_EQ(in.GetVersion().GetCombined(), 9);
  ASSERT_EQ(in.GetObjectCount(), 1);
  CProgram* root = VQ::ObjectCast<CProgram>(in.GetObjectAt(0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "root");
  EXPECT_EQ(root->GetType(), VQ_PROGRAM_EXECUTE);
  ASSERT_EQ(root->GetCommandCount(), 2);
  CProgram* child = VQ::ObjectCast<CProgram>(root->GetCommand(0));
  ASSERT_NE(child, nullptr);
  // The record carries no field for the parent in the layout spelled out above, so the link from
  // child to holder has to be set again while the slots are linked.
  EXPECT_EQ(child->GetAttachedProgram(), root);
  ASSERT_NE(child->GetCondition(), nullptr);
  EXPECT_TRUE(child->GetCondition()->Get());
  auto* update = VQ::ObjectCast<VQ::CUpdateBool>(child->GetCommand(0));
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->GetBool(), child->GetCondition());  // shared flag stays shared
  EXPECT_NE(VQ::ObjectCast<CDummyCommand>(root->GetCommand(1)), nullptr);

  // Saved again, the record stream has the same size and layout.
  EXPECT_EQ(in.Size(), out.Size());
}

TEST(RecordStream, EmptyStreamFileIsTheHeaderAlone) {
  CStream stream;
  TempFolder folder;
  std::string path = folder.File("empty.tarv");
  ASSERT_TRUE(stream.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path).size(), 17u);
  char* buffer = nullptr;
  int size = -1;
  // Save allocates the array and hands it to the caller, who frees it with delete[]. The size
  // starts at -1 so that the 0 must have been written by the call; deleting a null pointer would
  // be harmless too.
  ASSERT_TRUE(stream.Save(buffer, size));
  EXPECT_EQ(size, 0);
  delete[] buffer;
  CStream in;
  EXPECT_TRUE(in.Load(path.c_str()));
  EXPECT_EQ(in.GetObjectCount(), 0);
}

// Three attached commands take four slots, as one takes two. The program record is then 73 bytes
// and the two markers 29 each, so with the 10-byte marker the stream is 141 bytes; writing the
// shared command twice would make it 170.
TEST(RecordStream, SharedCommandIsWrittenOnceAndStaysShared) {
  CProgram* program = new CProgram();
  CDummyCommand* a = new CDummyCommand();
  CDummyCommand* b = new CDummyCommand();
  program->AttachCommand(a);
  program->AttachCommand(b);
  program->AttachCommand(b);
  CStream stream;
  stream.Insert(program);
  std::vector<char> bytes = SaveBytes(stream);

  CStream in;
  ASSERT_TRUE(in.Load(bytes.data(), static_cast<int>(bytes.size()), 0));
  CProgram* loaded = VQ::ObjectCast<CProgram>(in.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetCommand(1), loaded->GetCommand(2));
  EXPECT_NE(loaded->GetCommand(0), loaded->GetCommand(1));
  VQ::CCommand* shared = loaded->GetCommand(1);
  // The two slots account for both references. The stream holds none of its own here because the
  // command is not top level.
  EXPECT_EQ(shared->GetReferences(), 2);
  // 10 + record of the program (4 slots) + two marker records
  EXPECT_EQ(bytes.size(), 10u + (16 + 8 + 8 * 4 + 17) + 2 * (16 + 13));
}

TEST(RecordStream, TopLevelOrderAndParentBeforeChild) {
  CProgram* y = new CProgram();
  CProgram* z = new CProgram();
  CDummyCommand* x = new CDummyCommand();
  y->SetName("Y");
  z->SetName("Z");
  x->SetName("X");
  y->AttachCommand(x);
  CStream stream;
  stream.Insert(y);
  stream.Insert(z);
  // x is inserted last but is reached through y first, so its record follows y's and carries the
  // top-level marker there. Load lists top-level objects in record order, hence Y, X, Z rather
  // than the order of insertion.
  stream.Insert(x);
  std::vector<char> bytes = SaveBytes(stream);

  CStream in;
  ASSERT_TRUE(in.Load(bytes.data(), static_cast<int>(bytes.size()), 0));
  ASSERT_EQ(in.GetObjectCount(), 3);
  EXPECT_EQ(in.GetObjectAt(0)->GetName(), "Y");
  EXPECT_EQ(in.GetObjectAt(1)->GetName(), "X");
  EXPECT_EQ(in.GetObjectAt(2)->GetName(), "Z");
  EXPECT_EQ(VQ::ObjectCast<CProgram>(in.GetObjectAt(0))->GetCommand(0).Get(), in.GetObjectAt(1));
}

// Neither 0xdead nor 0xbeef has a record. The slot still counts, so the program has one command
// that is null, and the condition's value survives although its flag does not.
TEST(RecordStream, ReferenceOutsideTheStreamLoadsAsNull) {
  Bytes b;
  b.Str("VQRoot").Str("CProgram").I64(0x1000).Str("").I32(0xFFFF).I32(1).I64(0xdead).U8(1).I64(0xbeef);
  CStream in;
  ASSERT_TRUE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0));
  CProgram* program = VQ::ObjectCast<CProgram>(in.GetObjectAt(0));
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->GetCommandCount(), 1);
  EXPECT_EQ(program->GetCommand(0), nullptr);
  EXPECT_EQ(program->GetCondition(), nullptr);
  EXPECT_TRUE(program->GetConditionValue());
}

TEST(RecordStream, HeaderAcceptance) {
  TempFolder folder;
  std::vector<char> body;
  {
    // SaveBytes gives the records without a file header, which lets the cases below put a header
    // of their own in front of the same valid body.
    CStream stream;
    stream.Insert(new CDummyCommand());
    body = SaveBytes(stream);
  }
  const struct {
    // Each header is 17 bytes long. "0.10" fills the 17th byte with a digit where the terminating
    // zero belongs, so it does not parse; a header that does not parse gives -101, which is -1 for
    // both parts (-1 * 100 - 1).
    std::string header;  // written as given, then the body
    bool accepted;
    int combined;
  } cases[] = {
      {std::string("Tarv Version 0.9\0", 17), true, 9},     {std::string("Tarv Version 1.1\0", 17), true, 101},
      {std::string("Tarv Version 2.0\0", 17), false, 200},  {std::string("Tarv Version 0.0\0", 17), false, 0},
      {std::string("Tarv Version 0.10", 17), false, -101},  {std::string("Tarv Versiom 0.9\0", 17), false, -101},
      {std::string("Tarv Version x.9\0", 17), false, -101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::vector<char> file(c.header.begin(), c.header.end());
    file.insert(file.end(), body.begin(), body.end());
    std::string path = folder.File("header.tarv");
    WriteFile(path, file);
    LogCapture capture;
    CStream in;
    EXPECT_EQ(in.Load(path.c_str()), c.accepted);
    // The version is kept even when the load is refused, so a caller can tell a version that
    // parsed but is not accepted, such as 200, from text that did not parse at all.
    EXPECT_EQ(in.GetVersion().GetCombined(), c.combined);
    if (!c.accepted) {
      EXPECT_TRUE(
          capture.Contains("CStream: Tarv loading failed due to invalid version (" + std::to_string(c.combined) + ")"));
    } else {
      EXPECT_EQ(in.GetObjectCount(), 1);
    }
  }
}

TEST(RecordStream, ShortOrMissingFilesAreRefusedQuietly) {
  TempFolder folder;
  std::string path = folder.File("short.tarv");
  // A length of 16 is the whole version text without its closing zero, one byte short of a header.
  // It must be refused as well, but the silence is checked just for the two shorter lengths.
  for (size_t length : {0u, 15u, 16u}) {
    WriteFile(path, std::vector<char>(CVersion::CURRENT, CVersion::CURRENT + length));
    LogCapture capture;
    CStream in;
    EXPECT_FALSE(in.Load(path.c_str())) << length;
    if (length < 16) {
      EXPECT_TRUE(capture.Messages().empty());
    }
  }
  CStream in;
  EXPECT_FALSE(in.Load(folder.File("does-not-exist.tarv").c_str()));
}

// A length of zero or below reads as an empty string and takes no bytes after it. The input ends
// right behind the length, so trying to read any text there would run off the end.
TEST(RecordStream, DynamicStringLengths) {
  for (int32_t length : {0, -5}) {
    Bytes b;
    b.Str("VQRoot").Str("CDummyCommand").I64(0x10).I32(length);
    CStream in;
    ASSERT_TRUE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0)) << length;
    EXPECT_EQ(in.GetObjectAt(0)->GetName(), "");
  }
}

TEST(RecordStream, SaveToBufferNeedsRoomForTheWholeStream) {
  CStream stream;
  CProgram* program = new CProgram();
  program->AttachCommand(new CDummyCommand());
  stream.Insert(program);
  int size = stream.Size();
  // The fill pattern makes a partial write visible: the refused save must leave every byte at
  // 0x55, which means the size is checked before anything is stored.
  std::vector<char> buffer(static_cast<size_t>(size), '\x55');
  {
    LogCapture capture;
    EXPECT_FALSE(stream.SaveToBuffer(buffer.data(), size - 1));
    EXPECT_TRUE(capture.Contains("SaveToBuffer(), input size isn't correct: " + std::to_string(size - 1) +
                                 " (should be " + std::to_string(size) + ")"));
    EXPECT_EQ(buffer, std::vector<char>(static_cast<size_t>(size), '\x55'));
  }
  EXPECT_TRUE(stream.SaveToBuffer(buffer.data(), size));
  EXPECT_EQ(buffer, SaveBytes(stream));
}

TEST(RecordStream, EverySaveRegistersAfresh) {
  CStream stream;
  CProgram* program = new CProgram();
  program->AttachCommand(new CDummyCommand());
  stream.Insert(program);
  int before = stream.Size();
  std::vector<char> first = SaveBytes(stream);
  EXPECT_EQ(stream.Size(), before);
  EXPECT_EQ(SaveBytes(stream), first);  // unchanged graph, identical bytes

  stream.Size();
  // The program already had a free second slot, so its record keeps its length and the stream
  // grows by the new command's record alone: 4+13 for the class name, 8 for the identity and 4 for
  // the empty name, 29 in all.
  program->AttachCommand(new CDummyCommand());  // attached after a Size()
  std::vector<char> second = SaveBytes(stream);
  EXPECT_EQ(second.size(), first.size() + 29);
  CStream in;
  ASSERT_TRUE(in.Load(second.data(), static_cast<int>(second.size()), 0));
  EXPECT_NE(VQ::ObjectCast<CProgram>(in.GetObjectAt(0))->GetCommand(1), nullptr);
}

TEST(RecordStream, WriteErrorsFailTheSave) {
  CStream stream;
  stream.Insert(new CDummyCommand());
  LogCapture capture;
  // On Linux /dev/full opens normally and then fails writes for lack of space, so this covers an
  // error that shows up after a successful open. The next path fails at the open itself, with
  // errno 2.
  EXPECT_FALSE(stream.Save("/dev/full"));
  EXPECT_FALSE(stream.Save("/nonexistent-dir/x.tarv"));
  EXPECT_TRUE(capture.Contains("open fail errno = 2 reason = No such file or directory \n") ||
              capture.Contains("open fail errno = 2 reason = No such file or directory "));
}

TEST(RecordStream, TopLevelListInsertRemove) {
  CStream stream;
  CDummyCommand* a = new CDummyCommand();
  EXPECT_TRUE(stream.Insert(a));
  EXPECT_FALSE(stream.Insert(a));
  EXPECT_FALSE(stream.Insert(nullptr));
  // A new object starts without a reference, so the stream's is the only one, and the refused
  // second Insert must not have added another.
  EXPECT_EQ(a->GetReferences(), 1);
  EXPECT_TRUE(stream.IsTopLevel(a));
  EXPECT_EQ(stream.GetObjectAt(1), nullptr);
  EXPECT_EQ(stream.GetObjectAt(-1), nullptr);
  // This second reference keeps the object alive through Remove. Without it the stream would drop
  // the last one, and the calls on a further down would use a freed object.
  CPointer<CCommand> keep(a);
  EXPECT_TRUE(stream.Remove(a));
  EXPECT_FALSE(stream.Remove(a));
  EXPECT_EQ(a->GetReferences(), 1);
}

// ---- refused inputs ----------------------------------------------------------

bool LoadBytes(const Bytes& b) {
  // The stream goes away on return, so a test that needs the objects left after a load has to call
  // Load on a stream of its own.
  CStream in;
  return in.Load(b.data.data(), static_cast<int>(b.data.size()), 0);
}

// A reference that finds a record of the wrong kind fails the load, while one that finds no record
// becomes null. That is why the flag and command cases include the second record. The two cyclic
// cases would otherwise give programs that never finish running and that keep each other's
// reference count above zero.
TEST(RecordStreamRefused, BadRecords) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"unknown class", Bytes().Str("VQRoot").Str("CNope").I64(1).Str("")},
      {"empty class name", Bytes().Str("VQRoot").Str("").I64(1).Str("")},
      {"base class record", Bytes().Str("VQRoot").Str("CObject").I64(1).Str("")},
      {"name longer than the input", Bytes().Str("VQRoot").Str("CDummyCommand").I64(1).I32(1000)},
      {"slot count beyond the input", Bytes().Str("VQRoot").Str("CProgram").I64(1).Str("").I32(0xFFFF).I32(0x7fffffff)},
      {"negative slot count", Bytes().Str("VQRoot").Str("CProgram").I64(1).Str("").I32(0xFFFF).I32(-1)},
      {"slot holding a flag", Bytes()
                                  .Str("VQRoot")
                                  .Str("CProgram")
                                  .I64(1)
                                  .Str("")
                                  .I32(0xFFFF)
                                  .I32(1)
                                  .I64(2)
                                  .U8(0)
                                  .I64(0)
                                  .Str("CBool")
                                  .I64(2)
                                  .Str("")
                                  .U8(1)},
      {"condition that is a command", Bytes()
                                          .Str("VQRoot")
                                          .Str("CProgram")
                                          .I64(1)
                                          .Str("")
                                          .I32(0xFFFF)
                                          .I32(0)
                                          .U8(0)
                                          .I64(2)
                                          .Str("CDummyCommand")
                                          .I64(2)
                                          .Str("")},
      {"program holding itself",
       Bytes().Str("VQRoot").Str("CProgram").I64(1).Str("").I32(0xFFFF).I32(1).I64(1).U8(0).I64(0)},
      {"two programs holding each other", Bytes()
                                              .Str("VQRoot")
                                              .Str("CProgram")
                                              .I64(1)
                                              .Str("")
                                              .I32(0xFFFF)
                                              .I32(1)
                                              .I64(2)
                                              .U8(0)
                                              .I64(0)
                                              .Str("CProgram")
                                              .I64(2)
                                              .Str("")
                                              .I32(0xFFFF)
                                              .I32(1)
                                              .I64(1)
                                              .U8(0)
                                              .I64(0)},
  };
  for (const auto& c : cases) EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;
}

// A chain of programs, the first one top level, each holding the next in its
// first slot and, when shared, in its second slot too; the inner programs
// carry the smaller identities. The records go parent first, as a save
// writes them, or (childrenFirst) in the reverse order.
Bytes ProgramChain(int length, bool shared = true, bool childrenFirst = false) {
  // For length 3 the identities are 100000, 99999 and 99998, and the first slots hold 99999, 99998
  // and 0. The zero ends the chain.
  std::vector<Bytes> records(static_cast<size_t>(length));
  for (int k = 0; k < length; ++k) {
    uint64_t child = k + 1 < length ? static_cast<uint64_t>(100000 - (k + 1)) : 0;
    // Only the position of a record changes with childrenFirst. The marker below goes with k == 0,
    // so the outermost program stays the top-level one even when its record is written last.
    Bytes& r = records[static_cast<size_t>(childrenFirst ? length - 1 - k : k)];
    if (k == 0) r.Str("VQRoot");
    r.Str("CProgram").I64(static_cast<uint64_t>(100000 - k)).Str("").I32(0xFFFF).I32(2).I64(child);
    r.I64(shared ? child : 0).U8(0).I64(0);
  }
  Bytes b;
  for (const Bytes& r : records) b.data.insert(b.data.end(), r.data.begin(), r.data.end());
  return b;
}

TEST(RecordStreamRefused, NestingDeeperThanTheLimit) {
  const int limit = CStream::ms_iMaxNesting;
  for (bool childrenFirst : {false, true}) {
    // The chains are not shared, so the number of command visits stays small and nesting is the
    // one limit that can refuse them. Both record orders must stop at the same depth, so the depth
    // cannot be taken from the order in which records arrive.
    EXPECT_TRUE(LoadBytes(ProgramChain(limit, false, childrenFirst))) << childrenFirst;
    LogCapture capture;
    EXPECT_FALSE(LoadBytes(ProgramChain(limit + 1, false, childrenFirst))) << childrenFirst;
    EXPECT_TRUE(capture.Contains("CStream: the loaded objects are nested more than " + std::to_string(limit) + " deep"))
        << childrenFirst;
  }
}

TEST(RecordStream, SharedProgramsLinkInLinearTime) {
  // 23 levels of a program shared by both slots of its parent: 2^23 paths,
  // and runs of 2^23 - 1 command visits, within the limit.
  Bytes b = ProgramChain(23);
  // 2^23 - 1 is 8,388,607 visits, about half of the 16,000,000 allowed. Linking must handle each
  // program once: following every path would double the work with each level.
  CStream in;
  ASSERT_TRUE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0));
  CProgram* top = VQ::ObjectCast<CProgram>(in.GetObjectAt(0));
  ASSERT_NE(top, nullptr);
  VQ::CCommand* shared = top->GetCommand(0);
  EXPECT_EQ(top->GetCommand(1), shared);
  EXPECT_EQ(shared->GetReferences(), 2);
}

TEST(RecordStreamRefused, SharedProgramsExpandingPastTheRunLimit) {
  // A second top-level program holding the 23-level chain once: the two runs
  // together make 2^24 - 1 visits.
  Bytes twoRoots = ProgramChain(23);
  // The new program refers back to the first chain's top by its identity, 100000. Its run makes
  // 2^23 visits, one for itself and the rest for the chain, so neither program passes the limit
  // alone and the sum of 16,777,215 does.
  twoRoots.Str("VQRoot").Str("CProgram").I64(200000).Str("").I32(0xFFFF).I32(1).I64(100000).U8(0).I64(0);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"24 levels", ProgramChain(24)},
      {"60 levels", ProgramChain(60)},
      {"two top-level programs", twoRoots},
  };
  // A program record with two slots takes 57 bytes, so 24 of them and one marker make 1,378: a
  // tiny input already stands for more than 16 million visits. At 60 levels the count is near
  // 2^60, which has to be computed per program because walking it would not end.
  EXPECT_LT(cases[0].bytes.data.size(), 1400u);
  for (const auto& c : cases) {
    LogCapture capture;
    CStream in;
    EXPECT_FALSE(in.Load(c.bytes.data.data(), static_cast<int>(c.bytes.data.size()), 0)) << c.what;
    // The run limit is judged on the linked graph, and a refusal there leaves no top-level object.
    // A record that fails to read is different: the objects completed before it stay, as
    // FailedLoadKeepsEarlierTopLevelObjects checks.
    EXPECT_EQ(in.GetObjectCount(), 0) << c.what;
    EXPECT_TRUE(capture.Contains(
        "CStream: the loaded programs' shared sub-programs expand to more than 16000000 command visits"))
        << c.what;
  }
}

// A chain of programs, every one top level and each holding the next in its
// one slot, the last holding markers: no record is referred to twice, yet
// each program's run visits the last one's markers again.
Bytes TopLevelChain(int length, int markers) {
  Bytes b;
  for (int k = 0; k < length; ++k) {
    b.Str("VQRoot").Str("CProgram").I64(static_cast<uint64_t>(100000 - k)).Str("").I32(0xFFFF);
    if (k + 1 < length) {
      b.I32(1).I64(static_cast<uint64_t>(100000 - (k + 1)));
    } else {
      b.I32(markers);
      // Marker identities start at 1,000,000, well above the programs' 100000 and downwards, so
      // the two ranges cannot meet. The markers' own records come once, after all the programs,
      // and carry no top-level marker.
      for (int m = 0; m < markers; ++m) b.I64(static_cast<uint64_t>(1000000 + m));
    }
    b.U8(0).I64(0);
  }
  for (int m = 0; m < markers; ++m) b.Str("CDummyCommand").I64(static_cast<uint64_t>(1000000 + m)).Str("");
  return b;
}

TEST(RecordStream, TopLevelProgramsHeldByOthersCountTowardsTheRunLimit) {
  // 999 programs: 499,500 visits of the programs and 999 of every marker.
  Bytes within = TopLevelChain(999, 15000);
  CStream in;
  // 999 * 15,000 marker visits and 499,500 program visits make 15,484,500, just inside the limit.
  // The load also shows that 999 levels fit the nesting limit, so the refusal below is about
  // visits.
  EXPECT_TRUE(in.Load(within.data.data(), static_cast<int>(within.data.size()), 0));
  EXPECT_EQ(in.GetObjectCount(), 999);

  // With 16,100 markers the total is 16,083,900 + 499,500 = 16,583,400. The same stream is used
  // again: its 999 objects from the first load must be gone after the refusal.
  Bytes past = TopLevelChain(999, 16100);
  LogCapture capture;
  EXPECT_FALSE(in.Load(past.data.data(), static_cast<int>(past.data.size()), 0));
  EXPECT_EQ(in.GetObjectCount(), 0);
  EXPECT_TRUE(capture.Contains(
      "CStream: the loaded programs' shared sub-programs expand to more than 16000000 command visits"));
}

TEST(RecordStreamRefused, BadSizesAndOffsets) {
  char byte = 0;
  CStream in;
  EXPECT_FALSE(in.Load(&byte, -1, 0));
  EXPECT_FALSE(in.Load(&byte, 1, -1));
  // The arguments are the size and the offset into it. An offset past the size is refused, while
  // one equal to it is accepted as an empty input.
  EXPECT_FALSE(in.Load(&byte, 1, 2));
  EXPECT_FALSE(in.Load(nullptr, 4, 0));
  EXPECT_TRUE(in.Load(&byte, 1, 1));  // nothing left to read: no objects
}

TEST(RecordStreamRefused, EveryTruncationFails) {
  CStream stream;
  CProgram* program = new CProgram();
  CBool* flag = new CBool();
  program->SetBooleanCondition(flag, true);
  program->AttachCommand(new VQ::CUpdateBool(flag, true));
  program->SetName("named");
  stream.Insert(program);
  std::vector<char> bytes = SaveBytes(stream);
  // Records end after the program, after the update command and at the end;
  // a cut there leaves whole records, which load with unresolved references.
  size_t programEnd = 10 + static_cast<size_t>(program->GetDiskUsed());
  size_t updateEnd = programEnd + static_cast<size_t>(program->GetCommand(0)->GetDiskUsed());
  // Zero is left out because an input with nothing to read loads successfully.
  for (size_t length = 1; length < bytes.size(); ++length) {
    // A copy of exactly that length, so reading past it is caught by the sanitizers.
    std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
    CStream in;
    // A cut at a record's end cannot be told from a shorter stream, so the load succeeds and what
    // the missing records would have supplied becomes null.
    bool whole = length == programEnd || length == updateEnd;
    EXPECT_EQ(in.Load(cut.data(), static_cast<int>(length), 0), whole) << length;
    // The top-level program read before a failing record stays.
    EXPECT_EQ(in.GetObjectCount(), length >= programEnd ? 1 : 0) << length;
  }
}

TEST(RecordStreamRefused, FailedLoadKeepsEarlierTopLevelObjects) {
  Bytes b;
  b.Str("VQRoot").Str("CDummyCommand").I64(1).Str("first");
  b.Str("VQRoot").Str("CNope");
  CStream in;
  EXPECT_FALSE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0));
  ASSERT_EQ(in.GetObjectCount(), 1);
  EXPECT_EQ(in.GetObjectAt(0)->GetName(), "first");
  // The stream can be used again.
  CStream out;
  out.Insert(new CDummyCommand());
  std::vector<char> good = SaveBytes(out);
  // One object afterwards, not two: a load drops what the stream held before, including what a
  // failed load left in it.
  EXPECT_TRUE(in.Load(good.data(), static_cast<int>(good.size()), 0));
  EXPECT_EQ(in.GetObjectCount(), 1);
}

// Changes made to a registered graph between the size query and the save.
const struct {
  const char* what;
  // The changes alter the size in different ways. The longer name adds 7 bytes, the empty one
  // removes 6, a third command adds 45 (its record and two more slots), and sharing drops the
  // 35-byte record of "second". Replacing a command leaves the size as it was and changes just an
  // identity, so comparing sizes is not enough to notice it.
  void (*change)(CProgram& program);
} kChangesAfterSize[] = {
    {"nothing", [](CProgram&) {}},
    {"a command renamed", [](CProgram& program) { program.GetCommand(1)->SetName("a longer name"); }},
    {"a command renamed shorter", [](CProgram& program) { program.GetCommand(1)->SetName(""); }},
    {"a command replaced", [](CProgram& program) { program.SetCommand(0, new CDummyCommand()); }},
    {"a command attached", [](CProgram& program) { program.AttachCommand(new CDummyCommand()); }},
    {"a command shared", [](CProgram& program) { program.SetCommand(1, program.GetCommand(0)); }},
    {"the program renamed", [](CProgram& program) { program.SetName("root"); }},
};

// A program of two named commands.
CProgram* TwoCommands() {
  // The program comes back without a reference; the stream it is inserted into takes the first one
  // and thereby owns it.
  CProgram* program = new CProgram(VQ_PROGRAM_ANY);
  program->AttachCommand(new CDummyCommand());
  program->AttachCommand(new CDummyCommand());
  program->GetCommand(1)->SetName("second");
  return program;
}

// A registration left by Size is checked by the save that follows: changes
// to the graph since are saved as they are.
TEST(RecordStream, SaveAfterSizeWritesTheGraphAsItIsThen) {
  for (const auto& c : kChangesAfterSize) {
    CProgram* program = TwoCommands();
    CStream stream;
    stream.Insert(program);
    ASSERT_GT(stream.Size(), 0) << c.what;
    c.change(*program);
    std::vector<char> saved = SaveBytes(stream);
    EXPECT_EQ(static_cast<int>(saved.size()), stream.Size()) << c.what;
    EXPECT_EQ(SaveBytes(stream), saved) << c.what;
    CStream fresh;
    fresh.Insert(program);
    // Identities are the objects' addresses, so equal bytes mean that both streams wrote the very
    // same objects in the same order. The fresh stream has no earlier registration that could
    // mislead it, which makes it the measure for the other.
    EXPECT_EQ(SaveBytes(fresh), saved) << c.what;
  }
}

// The save into a buffer that follows a size query writes as it checks;
// whatever changed meanwhile, its bytes are those of a fresh save, and a
// program inserted twice and a top-level program below another get their
// markers where a fresh save puts them.
TEST(RecordStream, SaveToBufferAfterSizeWritesTheGraphAsItIsThen) {
  for (const auto& c : kChangesAfterSize) {
    for (bool nested : {false, true}) {
      CProgram* program = TwoCommands();
      CProgram* below = new CProgram(VQ_PROGRAM_INIT);
      below->AttachCommand(new CDummyCommand());
      // When nested, the program below is reached through the first one and its record moves in
      // among that program's commands, still with a top-level marker. Otherwise its record follows
      // them.
      if (nested) program->AttachCommand(below);
      CStream stream;
      stream.Insert(program);
      stream.Insert(below);
      int size = stream.Size();
      ASSERT_GT(size, 0) << c.what;
      c.change(*program);
      CStream fresh;
      fresh.Insert(program);
      fresh.Insert(below);
      // This save registers the same objects for another stream between the first stream's Size
      // and its own save, so that stream must not take the other's registration for its own.
      std::vector<char> expected = SaveBytes(fresh);
      // The buffer is larger than needed on purpose: SaveToBuffer accepts spare room, and a write
      // that runs slightly long stays inside the vector. The resize below drops the tail before
      // comparing.
      std::vector<char> saved(expected.size() + 64, '\x55');
      ASSERT_TRUE(stream.SaveToBuffer(saved.data(), static_cast<int>(saved.size()))) << c.what << nested;
      saved.resize(expected.size());
      EXPECT_EQ(saved, expected) << c.what << nested;
    }
  }
}

// Streams on several threads register the same objects at once, each at
// other places (a program of its own ahead of the shared one, whose
// commands it reaches twice): each saves the bytes it saves alone, through
// the size query and the save that follows it as well as through a save of
// its own.
TEST(RecordStream, StreamsSharingObjectsSaveTheSameBytesOnSeveralThreads) {
  VQ::CPointer<CProgram> shared(new CProgram(VQ_PROGRAM_ANY));
  constexpr int kCommands = 1000;
  for (int i = 0; i < kCommands; ++i) shared->AttachCommand(new CDummyCommand());
  // Attaching the first 1,000 commands again gives 2,000 slots over 1,000 records, so each thread
  // meets commands it has already registered.
  for (int i = 0; i < kCommands; ++i) shared->AttachCommand(shared->GetCommand(i));
  // The counts are the callers' to guard: the streams take their references
  // here, before the threads start.
  constexpr size_t kThreads = 4;
  std::vector<CStream> streams(kThreads);
  std::vector<std::vector<char>> expected;
  for (size_t t = 0; t < kThreads; ++t) {
    CProgram* own = new CProgram(VQ_PROGRAM_ANY);
    // The streams get 1, 8, 15 and 22 commands of their own, so the shared program is their 3rd,
    // 10th, 17th and 24th record. A place kept in the shared object by one thread would be wrong
    // for the others.
    for (size_t i = 0; i < 1 + 7 * t; ++i) own->AttachCommand(new CDummyCommand());
    streams[t].Insert(own);
    streams[t].Insert(shared);
    expected.push_back(SaveBytes(streams[t]));
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop moves on while the threads run. The vectors are at
    // full size by now, and each thread touches its own element of streams and wrong, so these
    // need no lock.
    threads.emplace_back([&, t] {
      CStream& stream = streams[t];
      std::vector<char> buffer(expected[t].size());
      for (int i = 0; i < 50; ++i) {
        bool saved = stream.Size() == static_cast<int>(buffer.size()) &&
                     stream.SaveToBuffer(buffer.data(), static_cast<int>(buffer.size()));
        if (!saved || buffer != expected[t] || SaveBytes(stream) != expected[t]) ++wrong[t];
      }
    });
  }
  // Joining comes before the counts are read, and before the streams the threads refer to are
  // destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST(RecordStreamRefused, DuplicateIdentityResolvesToTheFirst) {
  Bytes b;
  b.Str("VQRoot").Str("CProgram").I64(1).Str("p").I32(0xFFFF).I32(1).I64(2).U8(0).I64(0);
  b.Str("CDummyCommand").I64(2).Str("first");
  // The second record with identity 2 is marked top level, so it is kept and listed though the
  // program's slot resolves to the first one.
  b.Str("VQRoot").Str("CDummyCommand").I64(2).Str("second");
  CStream in;
  ASSERT_TRUE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0));
  ASSERT_EQ(in.GetObjectCount(), 2);
  EXPECT_EQ(VQ::ObjectCast<CProgram>(in.GetObjectAt(0))->GetCommand(0)->GetName(), "first");
  EXPECT_EQ(in.GetObjectAt(1)->GetName(), "second");
}

// Identities a recording never makes: consecutive numbers, sixteen to a
// 16-byte granule and thousands to a page, and some that differ only above
// the page, all crowding the same few places of the link map.
TEST(RecordStream, CrowdedIdentitiesResolveEachToItsRecord) {
  const struct {
    const char* what;
    uint64_t first, step;
  } cases[] = {{"consecutive", 1, 1}, {"one page apart", 0x10000, 0x1000}, {"same low bits", 7, uint64_t{1} << 32}};
  const int count = 20000;
  for (const auto& c : cases) {
    Bytes b;
    // The program's identity is the one after its last command's: for the consecutive case the
    // commands are 1 to 20,000 and the program is 20,001, so no identity occurs twice.
    b.Str("VQRoot").Str("CProgram").I64(c.first + c.step * count).Str("p").I32(0xFFFF).I32(count);
    for (int k = 0; k < count; ++k) b.I64(c.first + c.step * k);
    b.U8(0).I64(0);
    // The records come in the reverse of slot order and each is named by its slot number, so
    // linking by position instead of by identity would show up as a wrong name.
    for (int k = count - 1; k >= 0; --k) b.Str("CDummyCommand").I64(c.first + c.step * k).Str(std::to_string(k));
    CStream in;
    ASSERT_TRUE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0)) << c.what;
    CProgram* program = VQ::ObjectCast<CProgram>(in.GetObjectAt(0));
    ASSERT_NE(program, nullptr) << c.what;
    ASSERT_EQ(program->GetCommandCount(), count) << c.what;
    for (int k = 0; k < count; k += 997) EXPECT_EQ(program->GetCommand(k)->GetName(), std::to_string(k)) << c.what;
    // Steps of 997 end at 19,940, so the last command is checked separately.
    EXPECT_EQ(program->GetCommand(count - 1)->GetName(), std::to_string(count - 1)) << c.what;
  }
}

TEST(RecordStreamRefused, RecordsNothingRefersToAreFreed) {
  // A program record without the marker that nothing refers to, holding a
  // command whose record follows it.
  Bytes b;
  // The unmarked program holds the one reference to command 2, and nothing holds the program. The
  // pair is neither listed nor a reason to refuse the load, and must be gone with it; a leak
  // checker running over the test shows whether it is.
  b.Str("CProgram").I64(1).Str("").I32(0xFFFF).I32(1).I64(2).U8(0).I64(0);
  b.Str("CDummyCommand").I64(2).Str("");
  b.Str("VQRoot").Str("CDummyCommand").I64(3).Str("top");
  CStream in;
  ASSERT_TRUE(in.Load(b.data.data(), static_cast<int>(b.data.size()), 0));
  ASSERT_EQ(in.GetObjectCount(), 1);
  EXPECT_EQ(in.GetObjectAt(0)->GetName(), "top");
}

TEST(Version, ParseAndCompare) {
  EXPECT_EQ(CVersion(CVersion::CURRENT).GetCombined(), 9);
  EXPECT_FALSE(CVersion(nullptr).IsValid());
  // The text must end with a zero right after the minor digit; a space in that place makes it
  // invalid.
  EXPECT_EQ(CVersion("Tarv Version 0.9 ").GetCombined(), -101);
  EXPECT_TRUE(CVersion(1, 1).IsValid());
  EXPECT_FALSE(CVersion(1, 2).IsValid());
  EXPECT_TRUE(CVersion(0, 9) < CVersion(1, 1));
  EXPECT_TRUE(CVersion(0, 9) == CVersion(0, 9));
  // 200 against 199: the combined numbers keep their order as long as the minor part stays below
  // 100.
  EXPECT_TRUE(CVersion(2, 0) >= CVersion(1, 99));
}

}  // namespace
