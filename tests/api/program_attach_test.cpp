// The program-building functions over OpenCL commands: the attach family,
// the recorded-handle lookups and the replacement of source programs by
// their binaries, recorded here and replayed in fresh processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BufferMap.h"
#include "ContextLocal.h"
#include "HalfProcess.h"
#include "LogCapture.h"
#include "MemoryCopy.h"
#include "Program.h"
#include "Stream.h"
#include "TempFolder.h"
#include "cl/CLCommands.h"
#include "cl/OpenCL.h"
#include "cl/VQProgramCL.h"

using VQ::CPointer;
using VQ::CProgram;

namespace {

// Turns a plain number into a handle or pointer of type T. The tests use such keys as identities
// that recording stores and replay maps to real objects, so a key must not be dereferenced or
// passed to the driver.
template <class T>
T Key(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

// Calls an attach function with every argument after the program value-initialised. A... is
// deduced from the function pointer, so handles and pointers become null and counts become 0
// whatever the signature.
template <class... A>
int WithZeros(int (*attach)(CProgram*, A...), CProgram* program) {
  return attach(program, A{}...);
}

template <class T>
T* SlotAs(CProgram& program, int index) {
  return VQ::ObjectCast<T>(program.GetCommand(index).Get());
}

// The commands in the program's slots, empty slots left out.
std::vector<VQ::CCommand*> Commands(const CProgram& program) {
  std::vector<VQ::CCommand*> found;
  for (int i = 0; i < program.GetCommandCount(); ++i)
    if (VQ::CCommand* command = program.GetCommand(i)) found.push_back(command);
  return found;
}

bool Save(CProgram* program, const std::string& path) {
  VQ::CStream stream;
  return stream.Insert(program) && stream.Save(path.c_str());
}

// Reads back a file made by Save, which inserts exactly one program. A failed load or any other
// object count gives null. The stream is local, so the program is returned in a CPointer that
// outlasts it.
CPointer<CProgram> Load(const std::string& path) {
  VQ::CStream stream;
  if (!stream.Load(path.c_str()) || stream.GetObjectCount() != 1) return nullptr;
  return VQ::ObjectCast<CProgram>(stream.GetObjectAt(0));
}

struct Device {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  bool Find() {
    return VQ::clGetPlatformIDs(1, &platform, nullptr) == CL_SUCCESS &&
           VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) == CL_SUCCESS;
  }
};

}  // namespace

// With a null program each function must return 17 and the log must show forty lines with the name
// prefix, but no invalid parameter message. The memory copy's arrays are null here too, so the
// absence of that message shows that the program is checked before them.
TEST(ProgramAttach, NullProgramIsRefusedWithoutAMessage) {
  using Fn = int (*)(CProgram*);
  // The lambdas capture nothing, so each converts to the plain pointer type Fn and functions of
  // different signatures fit one vector. A new entry also needs both counts of 40 below raised.
  std::vector<Fn> all = {
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateContext, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLRetainContext, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLReleaseContext, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateCommandQueue, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLRetainCommandQueue, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLReleaseCommandQueue, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateBuffer, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateImage, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLRetainMemObject, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLReleaseMemObject, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLSVMAlloc, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLSVMFree, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateProgramWithSource, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateProgramWithBinary, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLRetainProgram, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLReleaseProgram, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLBuildProgram, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateKernel, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLCreateKernelsInProgram, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLRetainKernel, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLReleaseKernel, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLSetKernelArg, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLRetainEvent, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLReleaseEvent, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLWaitForEvents, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLFlush, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLFinish, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueReadBuffer, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueWriteBuffer, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueCopyBufferToImage, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueMapBuffer, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueUnmapMemObject, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueNDRangeKernel, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueMarker, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueMarkerWithWaitList, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueSVMMap, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueSVMUnmap, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLImportMemory, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLPrepareMemoryCopy, p); },
      [](CProgram* p) { return WithZeros(VQProgram_AttachCLEnqueueMemoryCopy, p); },
  };
  ASSERT_EQ(all.size(), 40u);
  LogCapture log(63);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i](nullptr), 17) << i;
  EXPECT_FALSE(log.Contains("invalid parameter"));
  EXPECT_EQ(log.Matching("VQProgram_AttachCL").size(), 40u);
}

// A null for any one of the three arrays is refused with 17, logged once and leaves no command
// behind. The last call uses the same handles with all arrays present, which shows that the nulls
// alone caused the refusals.
TEST(ProgramAttach, MemoryCopyNeedsItsThreeArrays) {
  CProgram program;
  cl_uint four[4] = {1, 1, 1, 1};
  const auto queue = Key<cl_command_queue>(0x10);
  const auto kernel = Key<cl_kernel>(0x20);
  const auto mem = Key<cl_mem>(0x30);
  LogCapture log;
  EXPECT_EQ(VQProgram_AttachCLEnqueueMemoryCopy(&program, queue, kernel, 1, mem, mem, 4, nullptr, four, four), 17);
  EXPECT_EQ(VQProgram_AttachCLEnqueueMemoryCopy(&program, queue, kernel, 1, mem, mem, 4, four, nullptr, four), 17);
  EXPECT_EQ(VQProgram_AttachCLEnqueueMemoryCopy(&program, queue, kernel, 1, mem, mem, 4, four, four, nullptr), 17);
  EXPECT_EQ(log.Matching("invalid parameter").size(), 3u);
  EXPECT_TRUE(Commands(program).empty());
  EXPECT_EQ(VQProgram_AttachCLEnqueueMemoryCopy(&program, queue, kernel, 1, mem, mem, 4, four, four, four), 0);
  ASSERT_EQ(Commands(program).size(), 1u);
  EXPECT_EQ(SlotAs<VQ::CCLEnqueueMemoryCopy>(program, 0)->GetCopyLength(), 4u);
}

TEST(ProgramAttach, CopyBufferToImageIsRecordedLikeItsSisters) {
  CProgram program;
  size_t origin[3] = {1, 2, 0}, region[3] = {4, 4, 1};
  cl_event waited = Key<cl_event>(0x50);
  ASSERT_EQ(VQProgram_AttachCLEnqueueCopyBufferToImage(&program, Key<cl_command_queue>(0x10), Key<cl_mem>(0x20),
                                                       Key<cl_mem>(0x30), 16, origin, region, 1, &waited,
                                                       Key<cl_event>(0x60)),
            0);
  ASSERT_EQ(Commands(program).size(), 1u);
  EXPECT_NE(SlotAs<VQ::CCLEnqueueCopyBufferToImage>(program, 0), nullptr);
}

TEST(ProgramAttach, AttachedCommandKnowsItsProgram) {
  CProgram program;
  ASSERT_EQ(VQProgram_AttachCLFlush(&program, Key<cl_command_queue>(0x10)), 0);
  ASSERT_EQ(VQProgram_AttachCLFinish(&program, Key<cl_command_queue>(0x10)), 0);
  std::vector<VQ::CCommand*> commands = Commands(program);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_NE(VQ::ObjectCast<VQ::CCLFlush>(commands[0]), nullptr);
  EXPECT_NE(VQ::ObjectCast<VQ::CCLFinish>(commands[1]), nullptr);
  EXPECT_EQ(commands[1]->GetAttachedProgram(), &program);
}

// The nested program takes the root's first slot, so a pre-order walk reaches its context 0xA1
// before the root's own 0xB2. The queue is recorded in the root alone: a lookup from the nested
// program gives null, because the search goes down the tree and not up to a parent.
TEST(ProgramLookups, FirstContextAndQueueInPreOrder) {
  CPointer<CProgram> root = new CProgram();
  CPointer<CProgram> nested = new CProgram();
  EXPECT_EQ(VQProgram_GetCLContext(nullptr), nullptr);
  EXPECT_EQ(VQProgram_GetCLCommandQueue(nullptr), nullptr);
  EXPECT_EQ(VQProgram_GetCLContext(root), nullptr);
  EXPECT_EQ(VQProgram_GetCLCommandQueue(root), nullptr);
  // Recorded without devices: nothing reaches the driver.
  ASSERT_EQ(root->AttachCommand(nested), 0);
  ASSERT_EQ(VQProgram_AttachCLCreateContext(nested, nullptr, 0, nullptr, Key<cl_context>(0xA1)), 0);
  ASSERT_EQ(VQProgram_AttachCLCreateContext(root, nullptr, 0, nullptr, Key<cl_context>(0xB2)), 0);
  ASSERT_EQ(VQProgram_AttachCLCreateCommandQueue(root, Key<cl_context>(0xB2), Key<cl_device_id>(0xD), 0,
                                                 Key<cl_command_queue>(0xC3)),
            0);
  EXPECT_EQ(VQProgram_GetCLContext(root), Key<cl_context>(0xA1));
  EXPECT_EQ(VQProgram_GetCLCommandQueue(root), Key<cl_command_queue>(0xC3));
  EXPECT_EQ(VQProgram_GetCLCommandQueue(nested), nullptr);
}

// A null program returns 17 and here, unlike in the attach functions, does log the invalid
// parameter message. The recorded flush makes the second tree non-empty, so 26 stands for a
// missing source command and not for an empty program.
TEST(ProgramReplace, TreeWithoutSourcesIsUnchanged) {
  LogCapture log;
  EXPECT_EQ(VQProgram_ReplaceWithCLCreateProgramWithBinary(nullptr), 17);
  EXPECT_TRUE(log.Contains("invalid parameter"));
  CProgram program;
  ASSERT_EQ(VQProgram_AttachCLFlush(&program, Key<cl_command_queue>(0x10)), 0);
  EXPECT_EQ(VQProgram_ReplaceWithCLCreateProgramWithBinary(&program), 26);
  EXPECT_TRUE(log.Contains("CLCreateProgramWithSource is not found"));
  EXPECT_EQ(Commands(program).size(), 1u);
}

TEST(ProgramReplace, LoadedSourceIsNeverQueried) {
  // A source command read back from a record names a program of another
  // process: its update fails without a driver call and the source stays.
  CPointer<CProgram> recorded = new CProgram();
  const char* source = "__kernel void k() {}";
  ASSERT_EQ(VQProgram_AttachCLCreateProgramWithSource(recorded, Key<cl_context>(0x10), 1, &source, nullptr,
                                                      Key<cl_program>(0x20)),
            0);
  TempFolder folder;
  const std::string path = folder.File("foreign-source.tarv");
  ASSERT_TRUE(Save(recorded, path));
  CPointer<CProgram> loaded = Load(path);
  ASSERT_NE(loaded.Get(), nullptr);
  LogCapture log;
  EXPECT_EQ(VQProgram_ReplaceWithCLCreateProgramWithBinary(loaded), 0);
  EXPECT_TRUE(log.Contains("Update CLCreateProgramWithBinary (No. 0) is fail(23)"));
  EXPECT_NE(SlotAs<VQ::CCLCreateProgramWithSource>(*loaded, 0), nullptr);
}

namespace {

constexpr size_t kItems = 64;
// For 64 items the values 7 * i + 1 run from 1 to 442. None is 0 or -1, so neither a zeroed buffer
// nor the -1 that the replay half fills in can pass for output.
const char* kFillSource = "__kernel void fill(__global int* out) { int i = get_global_id(0); out[i] = 7 * i + 1; }";

// A tree that builds fill from source and reads its output into readBack.
struct FillTree {
  CPointer<CProgram> root = new CProgram();
  std::vector<int> readBack = std::vector<int>(kItems);
  cl_context context = nullptr;
  cl_program program = nullptr;

  // Fills ten slots that the tests address by number: 0 context, 1 queue, 2 source, 3 build, 4
  // kernel, 5 buffer, 6 argument, 7 range, 8 read, 9 finish. Context, program and kernel are
  // created for real, because a binary can be had only from a built program; queue and buffer are
  // keys. A failing ASSERT returns from this method alone, so the caller wraps it in
  // ASSERT_NO_FATAL_FAILURE.
  void Record(const Device& d) {
    cl_int error = 0;
    context = VQ::clCreateContext(nullptr, 1, &d.device, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(VQProgram_AttachCLCreateContext(root, nullptr, 1, &d.device, context), 0);
    const auto queue = Key<cl_command_queue>(0x7100);
    ASSERT_EQ(VQProgram_AttachCLCreateCommandQueue(root, context, d.device, 0, queue), 0);
    program = VQ::clCreateProgramWithSource(context, 1, &kFillSource, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(VQProgram_AttachCLCreateProgramWithSource(root, context, 1, &kFillSource, nullptr, program), 0);
    ASSERT_EQ(VQ::clBuildProgram(program, 1, &d.device, "", nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(VQProgram_AttachCLBuildProgram(root, program, 1, &d.device, ""), 0);
    cl_kernel kernel = VQ::clCreateKernel(program, "fill", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(VQProgram_AttachCLCreateKernel(root, program, "fill", kernel), 0);
    const auto out = Key<cl_mem>(0x7200);
    ASSERT_EQ(VQProgram_AttachCLCreateBuffer(root, context, CL_MEM_READ_WRITE, kItems * sizeof(int), nullptr, out), 0);
    // The argument bytes are the key 0x7200 itself. No such buffer exists, so replay has to
    // recognise the handle inside the bytes and put in the buffer it created for slot 5.
    ASSERT_EQ(VQProgram_AttachCLSetKernelArg(root, kernel, 0, sizeof(cl_mem), &out), 0);
    size_t global = kItems;
    ASSERT_EQ(
        VQProgram_AttachCLEnqueueNDRangeKernel(root, queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr),
        0);
    ASSERT_EQ(VQProgram_AttachCLEnqueueReadBuffer(root, queue, out, CL_TRUE, 0, kItems * sizeof(int), readBack.data(),
                                                  0, nullptr, nullptr),
              0);
    ASSERT_EQ(VQProgram_AttachCLFinish(root, queue), 0);
    // The recorded commands refer to the kernel by its handle value, so it can go at once. Program
    // and context stay until the destructor, because the replacement still needs the built
    // program.
    VQ::clReleaseKernel(kernel);
  }
  ~FillTree() {
    if (program) VQ::clReleaseProgram(program);
    if (context) VQ::clReleaseContext(context);
  }
};

}  // namespace

TEST(ProgramReplace, SourceReplacedByItsBinaryReplaysInAFreshProcess) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  Device d;
  ASSERT_TRUE(d.Find());
  FillTree tree;
  ASSERT_NO_FATAL_FAILURE(tree.Record(d));
  ASSERT_NE(SlotAs<VQ::CCLCreateProgramWithSource>(*tree.root, 2), nullptr);
  ASSERT_EQ(VQProgram_ReplaceWithCLCreateProgramWithBinary(tree.root), 0);
  auto* binary = SlotAs<VQ::CCLCreateProgramWithBinary>(*tree.root, 2);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->GetAttachedProgram(), tree.root.Get());
  std::vector<VQ::CObject*> sources;
  tree.root->GetAllObjectsByNameRTTI(sources, nullptr, &VQ::CCLCreateProgramWithSource::ms_kRTTI, false);
  EXPECT_TRUE(sources.empty());
  TempFolder folder;
  const std::string path = folder.File("binary.tarv");
  ASSERT_TRUE(Save(tree.root, path));
  // The half binds the recorded read-back address to memory of its own.
  char address[64];
  std::snprintf(address, sizeof address, "FILL_READ_BACK=%p", static_cast<void*>(tree.readBack.data()));
  EXPECT_EQ(apitest::RunHalf("ProgramReplace.ReplayHalf", path, {address}), 0);
}

// Started by the test above through RunHalf, under this test's full name and with the saved file
// as its record. The slot numbers 2 and 8 follow the order laid down in FillTree::Record.
TEST(ProgramReplace, ReplayHalf) {
  REPLAY_HALF_ONLY();
  CPointer<CProgram> loaded = Load(apitest::HalfRecord());
  ASSERT_NE(loaded.Get(), nullptr);
  ASSERT_NE(SlotAs<VQ::CCLCreateProgramWithBinary>(*loaded, 2), nullptr);
  ASSERT_NE(SlotAs<VQ::CCLEnqueueReadBuffer>(*loaded, 8), nullptr);
  const char* address = std::getenv("FILL_READ_BACK");
  ASSERT_NE(address, nullptr);
  // Base 16 accepts the text with or without a leading 0x, whichever form %p printed. The address
  // belongs to the recording process, so it serves as a lookup key and must not be dereferenced.
  const void* recorded = reinterpret_cast<const void*>(std::strtoull(address, nullptr, 16));
  std::vector<int> live(kItems, -1);
  VQ::CContextLocal context;
  // Must come before Run: the recorded read still names the old address, and this entry sends its
  // data to live instead. An element still at -1 afterwards was not written.
  VQBufMap_Set(context.m_kBufMap, recorded, live.data(), live.size() * sizeof(int));
  ASSERT_EQ(loaded->Run(VQ_PROGRAM_ANY, &context), 0);
  for (size_t i = 0; i < kItems; ++i) ASSERT_EQ(live[i], static_cast<int>(7 * i + 1)) << i;
}

namespace {

// Strided copies of the built-in copy kernel, recorded with made-up keys
// (only the device is real) and replayed in a fresh process.
struct CopyCase {
  // length is the bytes in one block, dst and src are the strides between blocks in each
  // dimension, and dim is the number of blocks. In the second case block (3, 2) comes from byte 3
  // * 24 + 2 * 100 = 272 and goes to 3 * 8 + 2 * 64 = 152. A dimension with dim 1 adds no offset,
  // so its stride can be 0.
  cl_uint length;
  cl_uint dst[4], src[4], dim[4];
};
const CopyCase kCopyCases[] = {
    {16, {16, 0, 0, 0}, {32, 0, 0, 0}, {8, 1, 1, 1}},   {8, {8, 64, 0, 0}, {24, 100, 0, 0}, {4, 3, 1, 1}},
    {4, {4, 16, 48, 0}, {8, 40, 200, 0}, {2, 3, 2, 1}}, {2, {2, 4, 8, 16}, {3, 7, 20, 60}, {2, 2, 2, 2}},
    {3, {5, 0, 0, 0}, {3, 0, 0, 0}, {1, 1, 1, 1}},
};
constexpr size_t kCases = sizeof kCopyCases / sizeof kCopyCases[0];
constexpr size_t kBytes = 4096;
// Made-up host addresses, bound to real memory by the replay half. They lie 0x10000 apart, more
// than the longest range, the 5 * 4096 = 0x5000 bytes of output, so the ranges do not overlap.
const uintptr_t kSrcHost = 0x10000, kZeroHost = 0x20000, kOutHost = 0x30000;

}  // namespace

TEST(ProgramMemoryCopy, TreeOfAttachedCommandsReplaysInAFreshProcess) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  Device d;
  ASSERT_TRUE(d.Find());
  CPointer<CProgram> root = new CProgram();
  const auto context = Key<cl_context>(0xC0);
  const auto queue = Key<cl_command_queue>(0xC1);
  const auto kernel = Key<cl_kernel>(0xC2);
  const auto src = Key<cl_mem>(0xC3);
  const cl_mem_flags flags = CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;
  ASSERT_EQ(VQProgram_AttachCLCreateContext(root, nullptr, 1, &d.device, context), 0);
  ASSERT_EQ(VQProgram_AttachCLCreateCommandQueue(root, context, d.device, 0, queue), 0);
  ASSERT_EQ(VQProgram_AttachCLCreateBuffer(root, context, flags, kBytes, Key<void*>(kSrcHost), src), 0);
  ASSERT_EQ(VQProgram_AttachCLPrepareMemoryCopy(root, context, 1, &d.device, kernel), 0);
  for (size_t i = 0; i < kCases; ++i) {
    CopyCase c = kCopyCases[i];
    const auto dst = Key<cl_mem>(0xD0 + i);
    ASSERT_EQ(VQProgram_AttachCLCreateBuffer(root, context, flags, kBytes, Key<void*>(kZeroHost), dst), 0);
    ASSERT_EQ(VQProgram_AttachCLEnqueueMemoryCopy(root, queue, kernel, 1, dst, src, c.length, c.dst, c.src, c.dim), 0);
    ASSERT_EQ(VQProgram_AttachCLEnqueueReadBuffer(root, queue, dst, CL_TRUE, 0, kBytes,
                                                  Key<void*>(kOutHost + i * kBytes), 0, nullptr, nullptr),
              0);
  }
  ASSERT_EQ(VQProgram_AttachCLFinish(root, queue), 0);
  EXPECT_EQ(VQProgram_GetCLContext(root), context);
  EXPECT_EQ(VQProgram_GetCLCommandQueue(root), queue);
  TempFolder folder;
  const std::string path = folder.File("memory-copy.tarv");
  ASSERT_TRUE(Save(root, path));
  EXPECT_EQ(apitest::RunHalf("ProgramMemoryCopy.ReplayHalf", path), 0);
}

TEST(ProgramMemoryCopy, ReplayHalf) {
  REPLAY_HALF_ONLY();
  CPointer<CProgram> loaded = Load(apitest::HalfRecord());
  ASSERT_NE(loaded.Get(), nullptr);
  std::vector<unsigned char> source(kBytes), zeros(kBytes, 0), out(kCases * kBytes, 0xEE);
  // 13 is odd, so the pattern goes through all 256 byte values before it repeats (5, 18, 31 and so
  // on), and a block taken from a slightly wrong offset does not match.
  for (size_t i = 0; i < kBytes; ++i) source[i] = static_cast<unsigned char>(i * 13 + 5);
  VQ::CContextLocal context;
  VQBufMap_Set(context.m_kBufMap, Key<void*>(kSrcHost), source.data(), kBytes);
  VQBufMap_Set(context.m_kBufMap, Key<void*>(kZeroHost), zeros.data(), kBytes);
  // One entry covers all five slices. A recorded address inside the range keeps its distance from
  // the start, so the read of case 2, at 0x32000, arrives at out[8192].
  VQBufMap_Set(context.m_kBufMap, Key<void*>(kOutHost), out.data(), out.size());
  ASSERT_EQ(loaded->Run(VQ_PROGRAM_ANY, &context), 0);
  // The host copy of the same description is what the kernel must match.
  for (size_t i = 0; i < kCases; ++i) {
    const CopyCase& c = kCopyCases[i];
    std::vector<unsigned char> expected(kBytes, 0);
    size_t dst[4], src[4], dim[4];
    for (int k = 0; k < 4; ++k) dst[k] = c.dst[k], src[k] = c.src[k], dim[k] = c.dim[k];
    // The same strides run on the host give the expected bytes. The two addresses are keys again,
    // destination first, and are bound in a context of their own, apart from the one used for the
    // replay.
    VQ::CMemoryCopy host;
    host.Record(Key<void*>(0x1000), Key<void*>(0x2000), c.length, dst, src, dim);
    VQ::CContextLocal hostContext;
    VQBufMap_Set(hostContext.m_kBufMap, Key<void*>(0x1000), expected.data(), kBytes);
    VQBufMap_Set(hostContext.m_kBufMap, Key<void*>(0x2000), source.data(), kBytes);
    ASSERT_EQ(host.Run(VQ_PROGRAM_ANY, &hostContext), 0);
    // If the host copy had moved nothing, expected would be all zeros and would match a kernel
    // that did nothing, so at least one byte must differ from 0.
    ASSERT_LT(std::count(expected.begin(), expected.end(), 0), static_cast<long>(kBytes)) << "case " << i;
    std::vector<unsigned char> got(out.begin() + static_cast<long>(i * kBytes),
                                   out.begin() + static_cast<long>((i + 1) * kBytes));
    // The whole 4096-byte slice is compared, gaps between blocks included, so a kernel that writes
    // outside its blocks fails too.
    EXPECT_EQ(got, expected) << "case " << i;
  }
}
