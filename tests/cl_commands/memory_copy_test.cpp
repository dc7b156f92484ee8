// The library's strided copy kernel on the real driver: recorded here,
// prepared and launched in a fresh process on live buffers, with every
// destination byte checked against the same copy done on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "ContextLocal.h"
#include "ReplayHarness.h"
#include "Status.h"
#include "StreamBytes.h"
#include "cl/CLCreateCommandQueue.h"
#include "cl/CLCreateContext.h"
#include "cl/CLEnqueueMemoryCopy.h"
#include "cl/CLPrepareMemoryCopy.h"

namespace {

using cmdtest::As;
using cmdtest::Count;
using cmdtest::kAllLevels;
using cmdtest::LiveOf;
using VQ::CContextLocal;
using VQ::CObject;
using VQ::CPointer;

// One row describes a copy of dimension[0] * dimension[1] * dimension[2] * dimension[3] blocks of
// copyLength bytes; the first row moves 2 * 3 * 1 * 4 = 24 blocks of 10 bytes. The recording and
// the replaying process read the same table, so a row's index ties a recorded launch to its check.
struct Case {
  const char* name;
  cl_uint copyLength;
  // Byte distance between neighbouring blocks along each dimension. Where the dimension is 1 the
  // index stays 0 and the stride has no effect, which is why the last row can hold zeros.
  cl_uint dstStride[4];
  cl_uint srcStride[4];
  // Rows need at least 1 here: Extent subtracts 1 from an unsigned value, and 0 would wrap to
  // 0xffffffff.
  cl_uint dimension[4];
  cl_uint blocking;
};

// Vectors and a tail, a tail alone, whole vectors, gaps between blocks,
// a transposition and a reversed-order fourth dimension loop.
const Case kCases[] = {
    {"vectors and tail", 10, {10, 20, 60, 60}, {10, 20, 60, 60}, {2, 3, 1, 4}, 1},
    {"tail only", 3, {3, 6, 18, 36}, {4, 8, 24, 48}, {2, 3, 2, 2}, 1},
    {"whole vectors, gaps", 8, {16, 64, 256, 512}, {8, 32, 96, 192}, {4, 2, 3, 2}, 1},
    {"single bytes transposed", 1, {1, 5, 25, 25}, {5, 1, 25, 25}, {5, 5, 1, 1}, 1},
    {"one dimension, non-blocking", 17, {17, 0, 0, 0}, {20, 0, 0, 0}, {9, 1, 1, 1}, 0},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// Bytes from offset 0 to one past the end of the last block. The third row's destination needs 8 +
// 3 * 16 + 1 * 64 + 2 * 256 + 1 * 512 = 1144 bytes, its source 8 + 24 + 32 + 192 + 192 = 448.
size_t Extent(const Case& c, const cl_uint* stride) {
  size_t total = c.copyLength;
  for (int k = 0; k < 4; ++k) total += size_t{c.dimension[k] - 1} * stride[k];
  return total;
}

// Source bytes 3, 10, 17 and so on, modulo 256. As 7 is odd, 256 consecutive bytes all differ, so
// a block taken from a wrong offset nearby shows up in the comparison.
std::vector<unsigned char> Pattern(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

// The expected destination as a whole: bytes no block covers keep 0xEE, the same filling
// EnterBuffers gives the live buffer, so a stray write into a gap is found as well as a wrong
// block.
std::vector<unsigned char> HostCopy(const Case& c, const std::vector<unsigned char>& src, size_t dstSize) {
  std::vector<unsigned char> dst(dstSize, 0xEE);
  for (cl_uint i3 = 0; i3 < c.dimension[3]; ++i3)
    for (cl_uint i2 = 0; i2 < c.dimension[2]; ++i2)
      for (cl_uint i1 = 0; i1 < c.dimension[1]; ++i1)
        for (cl_uint i0 = 0; i0 < c.dimension[0]; ++i0) {
          // In the transposed row, block i0 = 1, i1 = 2 lands at 1 * 1 + 2 * 5 = 11 and comes from
          // 1 * 5 + 2 * 1 = 7.
          size_t d = i0 * c.dstStride[0] + i1 * c.dstStride[1] + i2 * c.dstStride[2] + size_t{i3} * c.dstStride[3];
          size_t s = i0 * c.srcStride[0] + i1 * c.srcStride[1] + i2 * c.srcStride[2] + size_t{i3} * c.srcStride[3];
          std::memcpy(&dst[d], &src[s], c.copyLength);
        }
  return dst;
}

// A handle made from a plain number. It serves as a key of the recording and names no driver
// object, so it has to be translated through a resource map before a driver call.
template <class T>
T Key(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

// Recorded: a context, a queue, the preparation under key 0x4b, one launch
// per case; commands 0, 1, 2 and then 3 + case.
TEST(MemoryCopy, RecordHereReplayInAFreshProcess) {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  ASSERT_EQ(VQ::clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
  ASSERT_EQ(VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr), CL_SUCCESS);
  // Starts as a value other than CL_SUCCESS, so a creation that does not write its result fails
  // the check.
  cl_int error = 1;
  cl_context context = VQ::clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  cl_command_queue queue = VQ::clCreateCommandQueue(context, device, 0, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  // Keeps the commands alive until the test ends; the raw pointers collected in commands below
  // rely on it.
  std::vector<CPointer<CObject>> held;
  auto* createContext = new VQ::CCLCreateContext();
  held.emplace_back(createContext);
  ASSERT_EQ(createContext->Record(nullptr, 1, &device, context), 0);
  auto* createQueue = new VQ::CCLCreateCommandQueue();
  held.emplace_back(createQueue);
  createQueue->Record(context, device, 0, queue);
  auto* prepare = new VQ::CCLPrepareMemoryCopy();
  held.emplace_back(prepare);
  prepare->Record(context, 1, &device, Key<cl_kernel>(0x4b));
  // Case i gets the destination key 0x1000 + 2 * i and the source key 0x1001 + 2 * i: case 2 uses
  // 0x1004 and 0x1005, and no two launches share a buffer.
  for (size_t i = 0; i < kCaseCount; ++i) {
    Case c = kCases[i];
    auto* copy = new VQ::CCLEnqueueMemoryCopy();
    held.emplace_back(copy);
    // Buffer handles of the recording: keys only, two per case.
    copy->Record(queue, Key<cl_kernel>(0x4b), c.blocking, Key<cl_mem>(0x1000 + 2 * i), Key<cl_mem>(0x1001 + 2 * i),
                 c.copyLength, c.dstStride, c.srcStride, c.dimension);
  }
  std::vector<CObject*> commands(held.begin(), held.end());
  TempFolder folder;
  std::string path = folder.File("copy.tarv");
  ASSERT_TRUE(cmdtest::SaveCommands(commands, path));
  EXPECT_EQ(cmdtest::RunReplayProcess("MemoryCopyReplay.*", path), 0);
  VQ::clReleaseCommandQueue(queue);
  VQ::clReleaseContext(context);
}

// The replaying side. Commands are addressed by their position in the recording, and m_context
// translates the recorded handles into objects of this process. SetUp makes only the context and
// the queue; a test runs the preparation itself and enters the buffers it needs before it launches
// a copy.
class MemoryCopyReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    REPLAY_HALF_ONLY();
    m_commands = cmdtest::LoadCommands(cmdtest::ReplayRecordPath());
    // Prepare and Copy index m_commands without a check of their own, so the count, 3 + 5 = 8, has
    // to be settled first.
    ASSERT_EQ(m_commands.size(), 3 + kCaseCount);
    // An ASSERT inside MakeContext only leaves MakeContext; this wrapper makes SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(MakeContext(m_context));
  }
  void TearDown() override {
    for (cl_mem mem : m_buffers) VQ::clReleaseMemObject(mem);
  }

  // Replays the context before the queue, because the queue's creation has to find the live
  // context in the map. Called with a second CContextLocal, it yields another live context from
  // the same two commands.
  void MakeContext(CContextLocal& context) {
    ASSERT_EQ(As<VQ::CCommand>(m_commands[0])->Run(VQ_PROGRAM_INIT, &context), 0);
    ASSERT_EQ(As<VQ::CCommand>(m_commands[1])->Run(VQ_PROGRAM_INIT, &context), 0);
  }
  VQ::CCLPrepareMemoryCopy* Prepare() { return As<VQ::CCLPrepareMemoryCopy>(m_commands[2]); }
  VQ::CCLEnqueueMemoryCopy* Copy(size_t i) { return As<VQ::CCLEnqueueMemoryCopy>(m_commands[3 + i]); }
  cl_context LiveContext(const CContextLocal& context) {
    return LiveOf(context, As<VQ::CCLCreateContext>(m_commands[0])->GetContext());
  }
  cl_command_queue LiveQueue(const CContextLocal& context) {
    return LiveOf(context, As<VQ::CCLCreateCommandQueue>(m_commands[1])->GetCommandQueue());
  }
  // CL_MEM_COPY_HOST_PTR copies the bytes during the call, so callers may pass a temporary vector,
  // and the const_cast only satisfies the parameter type. The buffer is noted in m_buffers, which
  // TearDown releases.
  cl_mem Buffer(const CContextLocal& context, const std::vector<unsigned char>& bytes) {
    cl_int error = 1;
    cl_mem mem = VQ::clCreateBuffer(LiveContext(context), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes.size(),
                                    const_cast<unsigned char*>(bytes.data()), &error);
    EXPECT_EQ(error, CL_SUCCESS);
    m_buffers.push_back(mem);
    return mem;
  }
  // Live buffers for the case, entered under its recorded keys; the
  // destination starts as 0xEE bytes.
  void EnterBuffers(CContextLocal& context, size_t i, size_t dstSize, const std::vector<unsigned char>& src) {
    // The final 0 enters an ordinary object; MissingAndExternalBuffers passes 1 there for external
    // memory.
    VQResMap_Set(context.m_kResMap, Copy(i)->GetDstMem(), Buffer(context, std::vector<unsigned char>(dstSize, 0xEE)),
                 0);
    VQResMap_Set(context.m_kResMap, Copy(i)->GetSrcMem(), Buffer(context, src), 0);
  }
  // Takes the recorded handle, not the live one. The read is blocking, so the vector is filled
  // when the call returns.
  std::vector<unsigned char> ReadBack(CContextLocal& context, cl_mem recorded, size_t size) {
    std::vector<unsigned char> bytes(size);
    EXPECT_EQ(VQ::clEnqueueReadBuffer(LiveQueue(context), LiveOf(context, recorded), CL_TRUE, 0, size, bytes.data(), 0,
                                      nullptr, nullptr),
              CL_SUCCESS);
    return bytes;
  }
  // Runs one recorded launch and compares the whole destination. The preparation must already have
  // run in the same context, or the launch finds no kernel.
  void CheckCase(CContextLocal& context, size_t i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    // Spare bytes behind both extents show writes past the last block. The last row gets 17 + 8 *
    // 17 + 5 = 158 destination bytes and 17 + 8 * 20 + 3 = 180 source bytes.
    size_t dstSize = Extent(c, c.dstStride) + 5;
    std::vector<unsigned char> src = Pattern(Extent(c, c.srcStride) + 3);
    EnterBuffers(context, i, dstSize, src);
    ASSERT_EQ(Copy(i)->Run(VQ_PROGRAM_EXECUTE, &context), 0);
    // A blocking launch has to be complete when Run returns, so only the other kind is waited for
    // here.
    if (!c.blocking) {
      ASSERT_EQ(VQ::clFinish(LiveQueue(context)), CL_SUCCESS);
    }
    EXPECT_EQ(ReadBack(context, Copy(i)->GetDstMem(), dstSize), HostCopy(c, src, dstSize));
  }

  // Owns the loaded commands; the pointers handed out by Prepare and Copy are valid as long as
  // this vector is.
  std::vector<CPointer<CObject>> m_commands;
  std::vector<cl_mem> m_buffers;
  CContextLocal m_context;
};

TEST_F(MemoryCopyReplay, EveryCaseCopiesTheHostCopysBytes) {
  LogCapture log(kAllLevels);
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &m_context), 0);
  // Checks the options of the one build, logged at priority 4; the five copies that follow share
  // its kernel.
  EXPECT_EQ(Count(log, "CCLPrepareMemoryCopy: clBuildProgram compile options(-DVEC_SIZE=4)", 4), 1);
  for (size_t i = 0; i < kCaseCount; ++i) CheckCase(m_context, i);
}

// Built once per live context: a second run only enters the kernel again,
// a run in another live context builds for that one.
TEST_F(MemoryCopyReplay, KernelIsBuiltOncePerLiveContext) {
  LogCapture log(kAllLevels);
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &m_context), 0);
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &m_context), 0);
  // The driver's builds are counted through this log line, written once for each build.
  EXPECT_EQ(Count(log, "compile options("), 1);
  CContextLocal other;
  ASSERT_NO_FATAL_FAILURE(MakeContext(other));
  // Without two distinct live contexts the third run would have no reason to build, and the count
  // below would prove nothing.
  ASSERT_NE(LiveContext(other), LiveContext(m_context));
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &other), 0);
  EXPECT_EQ(Count(log, "compile options("), 2);
  CheckCase(other, 0);
  // These buffers belong to the second context, so they go before it does; clearing the list keeps
  // TearDown from releasing them again.
  for (cl_mem mem : m_buffers) VQ::clReleaseMemObject(mem);
  m_buffers.clear();
  VQ::clReleaseCommandQueue(LiveQueue(other));
  VQ::clReleaseContext(LiveContext(other));
}

TEST_F(MemoryCopyReplay, CopyOutsideEitherBufferIsRefused) {
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &m_context), 0);
  const Case& c = kCases[0];
  size_t dstSize = Extent(c, c.dstStride);
  // One byte short: the first row reaches 10 + 10 + 40 + 180 = 240 bytes, and the source has 239.
  // The destination fits exactly, so only the source can cause the refusal.
  std::vector<unsigned char> src = Pattern(Extent(c, c.srcStride) - 1);
  EnterBuffers(m_context, 0, dstSize, src);
  LogCapture log(kAllLevels);
  EXPECT_EQ(Copy(0)->Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Count(log, "CCLEnqueueMemoryCopy: the copy runs outside", 6), 1);
  // Not even the blocks that would have fitted were copied.
  EXPECT_EQ(ReadBack(m_context, Copy(0)->GetDstMem(), dstSize), std::vector<unsigned char>(dstSize, 0xEE));
}

// Offsets the kernel cannot address with 32-bit signed integers are
// refused before any buffer is touched, even when 64 bits hold them.
TEST_F(MemoryCopyReplay, CopyBeyondTheKernelsOffsetsIsRefused) {
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &m_context), 0);
  // With two blocks the second starts at 0x80000000 = 2147483648, one more than the largest 32-bit
  // signed integer.
  cl_uint huge[4] = {0x80000000u, 0, 0, 0};
  cl_uint one[4] = {1, 1, 1, 1};
  cl_uint dimension[4] = {2, 1, 1, 1};
  VQ::CCLEnqueueMemoryCopy copy;
  copy.Record(Copy(0)->GetCommandQueue(), Copy(0)->GetKernel(), 1, Copy(0)->GetDstMem(), Copy(0)->GetSrcMem(), 1, huge,
              one, dimension);
  EnterBuffers(m_context, 0, 16, Pattern(16));
  EXPECT_EQ(copy.Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_INVALID_PARAMETER);
  // Each dimension contributes 0xfffffffe * 0xffffffff, just below 2 to the power of 64, so a
  // plain 64-bit sum of the four would wrap. The refusal has to hold for such totals too.
  cl_uint wrap[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
  cl_uint most[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
  copy.Record(Copy(0)->GetCommandQueue(), Copy(0)->GetKernel(), 1, Copy(0)->GetDstMem(), Copy(0)->GetSrcMem(), 1, wrap,
              wrap, most);
  EXPECT_EQ(copy.Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_INVALID_PARAMETER);
}

// A buffer without an entry is missing like any handle; external memory
// without a live object skips the copy with a warning.
TEST_F(MemoryCopyReplay, MissingAndExternalBuffers) {
  ASSERT_EQ(Prepare()->Run(VQ_PROGRAM_INIT, &m_context), 0);
  LogCapture log(kAllLevels);
  // Neither buffer is entered, and the destination is reported because it is looked up first.
  EXPECT_EQ(Copy(0)->Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLEnqueueMemoryCopy: dstMem is null", 6), 1);
  // An external entry with a null object passes the lookup of the destination, so the next run
  // gets as far as the missing source.
  VQResMap_Set(m_context.m_kResMap, Copy(0)->GetDstMem(), static_cast<cl_mem>(nullptr), 1);
  EXPECT_EQ(Copy(0)->Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLEnqueueMemoryCopy: srcMem is null", 6), 1);
  VQResMap_Set(m_context.m_kResMap, Copy(0)->GetSrcMem(), Buffer(m_context, Pattern(64)), 0);
  // Skipping counts as success: the run answers 0 and leaves only a warning at priority 5.
  EXPECT_EQ(Copy(0)->Run(VQ_PROGRAM_EXECUTE, &m_context), 0);
  EXPECT_EQ(Count(log, "CCLEnqueueMemoryCopy: dstMem((nil)) or srcMem(", 5), 1);
}

TEST_F(MemoryCopyReplay, KernelKeyZeroEntersNothing) {
  VQ::CCLPrepareMemoryCopy prepare;
  cl_device_id device = Prepare()->GetDevices()[0];
  prepare.Record(Prepare()->GetContext(), 1, &device, nullptr);
  // Counted after SetUp has entered its objects, so a new entry could come only from the
  // preparation below.
  size_t entries = m_context.m_kResMap.m_kMap.size();
  EXPECT_EQ(prepare.Run(VQ_PROGRAM_INIT, &m_context), 0);
  EXPECT_EQ(m_context.m_kResMap.m_kMap.size(), entries);
  LogCapture log(kAllLevels);
  EXPECT_EQ(Copy(0)->Run(VQ_PROGRAM_EXECUTE, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLEnqueueMemoryCopy: kernel is null", 6), 1);
}

// A device count the list cannot hold (possible only from a file) is
// refused before the driver is asked, as is a count of 0.
TEST_F(MemoryCopyReplay, DeviceCountBeyondTheListIsRefused) {
  cl_device_id device = Prepare()->GetDevices()[0];
  VQ::CCLPrepareMemoryCopy none;
  none.Record(Prepare()->GetContext(), 0, &device, Key<cl_kernel>(0x4c));
  LogCapture log(kAllLevels);
  EXPECT_EQ(none.Run(VQ_PROGRAM_INIT, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLPrepareMemoryCopy: deviceIDs[0] is null", 6), 1);

  CPointer<CObject> one = new VQ::CCLPrepareMemoryCopy();
  As<VQ::CCLPrepareMemoryCopy>(one)->Record(Prepare()->GetContext(), 1, &device, Key<cl_kernel>(0x4c));
  VQ::CStream out;
  out.Insert(one);
  std::vector<char> bytes = SaveBytes(out);
  ASSERT_FALSE(bytes.empty());
  // m_num_devices and the list's count, both 1, sit before the one device.
  uint32_t counts[2] = {1, 1};
  // Looks for the two adjacent 32-bit ones. Changing the first byte to 2 raises the lower byte of
  // m_num_devices on a little-endian machine, while the list still holds a single device.
  auto at =
      std::search(bytes.begin(), bytes.end(), reinterpret_cast<char*>(counts), reinterpret_cast<char*>(counts) + 8);
  ASSERT_NE(at, bytes.end());
  *at = 2;
  VQ::CStream in;
  ASSERT_TRUE(in.Load(bytes.data(), static_cast<int>(bytes.size()), 0));
  auto* claimed = VQ::ObjectCast<VQ::CCLPrepareMemoryCopy>(in.GetObjectAt(0));
  ASSERT_NE(claimed, nullptr);
  ASSERT_EQ(claimed->GetNumDevices(), 2u);
  // Index 1 lies past the list and is answered like a device without a live handle, before any
  // build starts.
  EXPECT_EQ(claimed->Run(VQ_PROGRAM_INIT, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_EQ(Count(log, "CCLPrepareMemoryCopy: deviceIDs[1] is null", 6), 1);
  EXPECT_EQ(Count(log, "compile options("), 0);
}

}  // namespace
