// The host memory-copy command: strided copies through the address map,
// bounds, overlap, profiling, record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <string>
#include <vector>

#include "Bool.h"
#include "Config.h"
#include "ContextLocal.h"
#include "JobQ.h"
#include "JsonLog.h"
#include "LogCapture.h"
#include "MemoryCopy.h"
#include "Program.h"
#include "UpdateBool.h"
#include "WorkerWait.h"

namespace {

using namespace VQ;

// Turns a number into an address as it would stand in a recorded program. It is a key for the
// address map and does not point to real memory.
void* Recorded(uintptr_t value) { return reinterpret_cast<void*>(value); }
// The two bases are 0x100000 bytes apart, far more than the largest buffer used here (256 bytes),
// so the two recorded ranges cannot touch.
const uintptr_t kDst = 0x100000, kSrc = 0x200000;

// Describes a copy of many blocks of length bytes. Block (i0, i1, ...) starts at the sum of index
// times stride, and dimension gives the number of steps for each index. The three vectors need
// four entries each, because their data is passed on as plain arrays.
struct Layout {
  size_t length;
  std::vector<size_t> dstStride, srcStride, dimension;
};

// A context with a destination and a source bound at recorded kDst and kSrc.
struct Bound {
  std::vector<unsigned char> dst, src;
  CContextLocal context;
  // The source counts up from 1 and the destination is zero, so with the 64-byte sources used here
  // a zero in the destination means that the byte was not written.
  Bound(size_t dstSize, size_t srcSize) : dst(dstSize, 0), src(srcSize) {
    std::iota(src.begin(), src.end(), static_cast<unsigned char>(1));
    // The map is given the address and size of the vector's storage, so the vectors must not be
    // resized while the context is in use.
    VQBufMap_Set(context.m_kBufMap, Recorded(kDst), dst.data(), dst.size());
    VQBufMap_Set(context.m_kBufMap, Recorded(kSrc), src.data(), src.size());
  }
};

int RunCopy(CContextLocal* context, uintptr_t dst, uintptr_t src, const Layout& layout) {
  CMemoryCopy copy;
  copy.Record(Recorded(dst), Recorded(src), layout.length, layout.dstStride.data(), layout.srcStride.data(),
              layout.dimension.data());
  return copy.Run(VQ_PROGRAM_ANY, context);
}

TEST(MemoryCopy, SpreadsPackedBlocksOverAStridedDestination) {
  Bound b(128, 64);
  // Block 1 goes from source bytes 16 to 31 to destination bytes 32 to 47, and the gap at 16 to 31
  // stays zero. The fourth block ends at 3 x 32 + 16 = 112, inside the 128 bytes.
  ASSERT_EQ(RunCopy(&b.context, kDst, kSrc, {16, {32, 0, 0, 0}, {16, 0, 0, 0}, {4, 1, 1, 1}}), 0);
  for (size_t i = 0; i < 128; ++i) {
    size_t block = i / 32, inBlock = i % 32;
    unsigned char expected = inBlock < 16 ? b.src[block * 16 + inBlock] : 0;
    ASSERT_EQ(b.dst[i], expected) << i;
  }
}

// Each row of the second dimension starts at destination + i1 x stride[1],
// independent of the first dimension's stride.
TEST(MemoryCopy, SecondDimensionRowsStartAtTheirOwnStride) {
  Bound b(256, 64);
  // Block i0 = 1, i1 = 2 reads from 2 x 8 + 4 = 20 and writes to 2 x 100 + 4 = 204.
  ASSERT_EQ(RunCopy(&b.context, kDst, kSrc, {4, {4, 100, 0, 0}, {4, 8, 0, 0}, {2, 3, 1, 1}}), 0);
  int copied = 0;
  for (size_t i1 = 0; i1 < 3; ++i1)
    for (size_t i0 = 0; i0 < 2; ++i0) {
      EXPECT_EQ(std::memcmp(&b.dst[i1 * 100 + i0 * 4], &b.src[i1 * 8 + i0 * 4], 4), 0);
      ++copied;
    }
  EXPECT_EQ(copied, 6);
  // Six blocks of 4 bytes write 24 nonzero bytes. Any other count of zeros means a stray write or
  // blocks on top of each other.
  EXPECT_EQ(std::count(b.dst.begin(), b.dst.end(), 0), 256 - 24);
}

TEST(MemoryCopy, AnAddressInsideABoundRangeMapsToTheSameOffset) {
  Bound b(64, 64);
  ASSERT_EQ(RunCopy(&b.context, kDst + 10, kSrc + 5, {8, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}), 0);
  EXPECT_EQ(std::memcmp(&b.dst[10], &b.src[5], 8), 0);
  EXPECT_EQ(b.dst[9], 0);
  // Bytes 10 to 17 are written, so this and the check above look at the nearest neighbour on each
  // side.
  EXPECT_EQ(b.dst[18], 0);
}

// Both sides are checked against the ranges their addresses map into; a copy
// that would leave one is refused with 21 and writes nothing.
TEST(MemoryCopy, CopiesLeavingTheMappedRangesAreRefused) {
  // Four steps of this stride do not fit in a size_t, so the bounds check must notice the overflow
  // in the product itself.
  const size_t huge = SIZE_MAX / 2;
  struct Case {
    const char* name;
    uintptr_t dstOffset;
    Layout layout;
    int status;
  };
  // A side needs the sum of (dimension - 1) x stride plus length. The exact fit is 3 x 16 + 16 =
  // 64, and a destination offset of 1 makes it 65. In the sum case 1 + SIZE_MAX wraps to 0, which
  // would look as if it fitted. A zero dimension means no blocks, so its oversized length and
  // strides are accepted.
  const Case cases[] = {
      {"exact fit", 0, {16, {16, 0, 0, 0}, {16, 0, 0, 0}, {4, 1, 1, 1}}, 0},
      {"destination one byte short", 1, {16, {16, 0, 0, 0}, {16, 0, 0, 0}, {4, 1, 1, 1}}, 21},
      {"source one byte short", 0, {16, {16, 0, 0, 0}, {17, 0, 0, 0}, {4, 1, 1, 1}}, 21},
      {"length beyond both", 0, {65, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}, 21},
      {"outer dimension past the end", 0, {16, {16, 0, 0, 64}, {16, 0, 0, 0}, {4, 1, 1, 2}}, 21},
      {"stride product overflows", 0, {1, {huge, 0, 0, 0}, {0, 0, 0, 0}, {5, 1, 1, 1}}, 21},
      {"sum overflows", 0, {SIZE_MAX, {1, 0, 0, 0}, {0, 0, 0, 0}, {2, 1, 1, 1}}, 21},
      {"zero dimension copies nothing", 0, {1000, {1000, 0, 0, 0}, {1000, 0, 0, 0}, {0, 9, 9, 9}}, 0},
  };
  for (const Case& c : cases) {
    Bound b(64, 64);
    EXPECT_EQ(RunCopy(&b.context, kDst + c.dstOffset, kSrc, c.layout), c.status) << c.name;
    // The exact fit is the one case that writes. The others must leave all 64 bytes zero, which
    // shows that the check comes before the first block is copied.
    if (c.status != 0 || c.layout.dimension[0] == 0) {
      EXPECT_EQ(std::count(b.dst.begin(), b.dst.end(), 0), 64) << c.name << ": nothing written";
    }
  }
}

// Source and destination in one range, overlapping: every block reads the
// source as it was before the copy.
TEST(MemoryCopy, OverlappingSidesCopyFromTheOriginalSource) {
  struct Case {
    uintptr_t dstOffset, srcOffset;
    Layout layout;
  };
  // The cases cover a destination above and below the source, with one block and with several. In
  // the third, block 0 writes bytes 4 to 7, which are the source of block 1, so handling overlap
  // within single blocks is not enough.
  for (const Case& c : {Case{1, 0, {16, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}},
                        Case{0, 3, {16, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}},
                        Case{4, 0, {4, {4, 0, 0, 0}, {4, 0, 0, 0}, {6, 1, 1, 1}}},
                        Case{0, 8, {8, {8, 0, 0, 0}, {8, 0, 0, 0}, {4, 1, 1, 1}}}}) {
    std::vector<unsigned char> memory(64);
    std::iota(memory.begin(), memory.end(), static_cast<unsigned char>(1));
    const std::vector<unsigned char> original = memory;
    CContextLocal context;
    VQBufMap_Set(context.m_kBufMap, Recorded(kDst), memory.data(), memory.size());
    ASSERT_EQ(RunCopy(&context, kDst + c.dstOffset, kDst + c.srcOffset, c.layout), 0);
    std::vector<unsigned char> expected = original;
    // Reads from the untouched copy and writes to a separate buffer, so overlap cannot disturb the
    // expected bytes.
    for (size_t i0 = 0; i0 < c.layout.dimension[0]; ++i0)
      std::memcpy(&expected[c.dstOffset + i0 * c.layout.dstStride[0]],
                  &original[c.srcOffset + i0 * c.layout.srcStride[0]], c.layout.length);
    EXPECT_EQ(memory, expected) << c.dstOffset << " <- " << c.srcOffset;
  }
}

TEST(MemoryCopy, AnUnboundSideIsWarnedAboutAndTheProgramGoesOn) {
  Bound b(64, 64);
  CPointer<CProgram> program(new CProgram());
  CPointer<CMemoryCopy> copy(new CMemoryCopy());
  const size_t zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1};
  // Nothing is bound at 0x900000, while the source is bound, so just one side fails to map.
  copy->Record(Recorded(0x900000), Recorded(kSrc), 8, zero, zero, one);
  CPointer<CBool> flag(new CBool());
  program->AttachCommand(copy);
  // Comes after the copy in the program, so a true flag proves that the run went on past the
  // unmapped address.
  program->AttachCommand(new CUpdateBool(flag, true));
  LogCapture capture;
  EXPECT_EQ(program->Run(VQ_PROGRAM_ANY, &b.context), 0);
  EXPECT_TRUE(flag->Get());
  EXPECT_EQ(capture.Matching("CMemoryCopy: pDst((nil)) or pSrc(").size(), 1u);
  EXPECT_EQ(copy->Run(), 0) << "no replay context";
}

TEST(MemoryCopy, EachProfiledRunAddsOneTimingLine) {
  CConfig::GetInstance().ClearProfileLog();
  VQConfig_StartProfileCL();
  Bound b(64, 64);
  EXPECT_EQ(RunCopy(&b.context, kDst, kSrc, {8, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}), 0);
  // A zero dimension copies nothing but the run is still timed, so it adds a line as well.
  EXPECT_EQ(RunCopy(&b.context, kDst, kSrc, {8, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 1}}), 0);
  // Switches profiling off directly, because ending it through the config function would also save
  // a file.
  CConfig::GetInstance().m_bProfileCL = false;
  WaitForWorker(CThreadJobQ::GetInstance());
  std::vector<std::string> lines = CConfig::GetInstance().CopyProfileLog().GetPieces();
  // Cleared before the assertion, which may leave the test early, so that the lines do not stay in
  // the shared log.
  CConfig::GetInstance().ClearProfileLog();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_NE(line.find("name(MemoryCopy), option(None)\n"), std::string::npos);
}

TEST(MemoryCopy, SavesItsFifteenValuesIn120Bytes) {
  CPointer<CMemoryCopy> copy(new CMemoryCopy());
  // The twelve values all differ, so swapped arrays or elements would be noticed after loading.
  const size_t dstStride[4] = {1, 2, 3, 4}, srcStride[4] = {5, 6, 7, 8}, dimension[4] = {9, 10, 11, 12};
  copy->Record(Recorded(0x1111), Recorded(0x2222), 0x3333, dstStride, srcStride, dimension);
  // The 120 bytes are 3 single values and 3 arrays of 4, each stored in 8 bytes.
  EXPECT_EQ(copy->GetDiskUsed(), 16 + 11 + 120);
  CStream out;
  out.Insert(copy);
  char* block = nullptr;
  int size = 0;
  ASSERT_TRUE(out.Save(block, size));
  ASSERT_EQ(size, 10 + 16 + 11 + 120);
  uint64_t values[15];
  // The values are the last thing in the block, so they are found by counting back from its end.
  // Destination comes first, length is third and the last dimension closes the list.
  std::memcpy(values, block + size - 120, 120);
  EXPECT_EQ(values[0], 0x1111u);
  EXPECT_EQ(values[2], 0x3333u);
  EXPECT_EQ(values[14], 12u);
  CStream in;
  ASSERT_TRUE(in.Load(block, size, 0));
  delete[] block;
  // The pointer is borrowed from the stream, which must stay alive through the checks below.
  CMemoryCopy* loaded = ObjectCast<CMemoryCopy>(in.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDst(), copy->GetDst());
  EXPECT_EQ(loaded->GetSrc(), copy->GetSrc());
  EXPECT_EQ(loaded->GetCopyLength(), copy->GetCopyLength());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(loaded->GetDstStride()[k], dstStride[k]);
    EXPECT_EQ(loaded->GetSrcStride()[k], srcStride[k]);
    EXPECT_EQ(loaded->GetDimension()[k], dimension[k]);
  }
}

TEST(MemoryCopy, DumpsItsKeysAndArrays) {
  CMemoryCopy copy;
  const size_t stride[4] = {16, 0, 0, 0}, dimension[4] = {4, 1, 1, 1};
  copy.Record(Recorded(0x10), Recorded(0x20), 16, stride, stride, dimension);
  CJsonLog log;
  copy.DumpLog(log);
  std::string text = log.GetText().GetText();
  // Each search starts where the previous key was found, so the test checks the order of the keys
  // as well as their presence. The spaces that pad the names to 12 characters are part of the key.
  size_t last = 0;
  for (const char* key : {"\"DiskUsed\" : \"147\"", "\"m_pDst      \" : \"0x10\"", "\"m_pSrc      \" : \"0x20\"",
                          "\"m_copyLength\" : \"16\"", "\"m_dstStride \" : \n[\n\"16\",\n\"0\",\n\"0\",\n\"0\"\n]",
                          "\"m_srcStride \" : ", "\"m_dimension \" : \n[\n\"4\",\n\"1\""}) {
    size_t at = text.find(key, last);
    ASSERT_NE(at, std::string::npos) << key << " in " << text;
    last = at;
  }
}

}  // namespace
