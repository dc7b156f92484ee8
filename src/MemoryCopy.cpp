/*
 * Records a strided memory copy and performs it on replay. Record stores addresses, strides and
 * counts as given; Run maps both addresses to live memory, uses Extent to check that the whole
 * copy fits the mapped ranges, and only then lets Copy move the blocks. Copy makes no checks of
 * its own, so that order must hold. Overlapping sides go through a temporary copy of the source.
 */
#include "MemoryCopy.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Config.h"
#include "ContextLocal.h"
#include "Debug.h"
#include "JobQ.h"
#include "JsonLog.h"
#include "Log.h"
#include "ProfileDataJob.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CMemoryCopy, CCommand)
VQ_IMPLEMENT_FACTORY_TAGS(CMemoryCopy, "Factory", "Load")
VQ_IMPLEMENT_FIELDS(CMemoryCopy, CCommand, "Save", true)

namespace {

void* AsPointer(CBufferMap::Address address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// The live address of a recorded one and the live bytes from it to the end
// of its range; null when it is not mapped.
unsigned char* MapSide(CContextLocal* context, const void* recorded, uint64_t* available) {
  CBufferMap::Address live = 0;
  // A missing context ends the same way as an unmapped address, so Run has one pointer per side to
  // test.
  if (!context || !context->m_kBufMap.Map(BufferAddress(recorded), &live, available)) return nullptr;
  return static_cast<unsigned char*>(AsPointer(live));
}

bool Overlap(const unsigned char* a, uint64_t aSize, const unsigned char* b, uint64_t bSize) {
  // An empty range touches nothing, wherever it starts.
  if (aSize == 0 || bSize == 0) return false;
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  // Subtracting the lower address from the higher keeps the unsigned difference from wrapping: 16
  // bytes at 100 reach a range at 108 (8 < 16) but not one at 116.
  return x <= y ? y - x < aSize : x - y < bSize;
}

}  // namespace

int CMemoryCopy::GetMemoryUsed() const {
  return CCommand::GetMemoryUsed() + static_cast<int>(sizeof(CMemoryCopy) - sizeof(CCommand));
}

// A null array is stored as four zeros; a null dimension therefore makes a copy of nothing, as
// Extent then gives 0.
int CMemoryCopy::Record(void* dst, const void* src, size_t copyLength, const size_t* dstStride, const size_t* srcStride,
                        const size_t* dimension) {
  VQ_LOG(VQ_LOG_VERBOSE, "Record", "Record");
  m_pDst = dst;
  m_pSrc = src;
  m_copyLength = copyLength;
  for (int k = 0; k < kDimensions; ++k) {
    m_dstStride[k] = dstStride ? dstStride[k] : 0;
    m_srcStride[k] = srcStride ? srcStride[k] : 0;
    m_dimension[k] = dimension ? dimension[k] : 0;
  }
  return E_TARV_STATUS_SUCCESS;
}

bool CMemoryCopy::Extent(const uint64_t* stride, uint64_t* extent) const {
  *extent = 0;
  // This test comes before the sum, where a count of 0 less 1 would wrap to a huge number.
  for (int k = 0; k < kDimensions; ++k)
    if (m_dimension[k] == 0) return true;
  // The last block starts at the sum of (count - 1) * stride and adds one length: counts 3, 2, 1,
  // 1 with strides 16, 100, 0, 0 and length 8 give 8 + 32 + 100 = 140.
  uint64_t total = m_copyLength;
  for (int k = 0; k < kDimensions; ++k) {
    uint64_t step = 0;
    if (__builtin_mul_overflow(m_dimension[k] - 1, stride[k], &step)) return false;
    if (__builtin_add_overflow(total, step, &total)) return false;
  }
  *extent = total;
  return true;
}

void CMemoryCopy::Copy(unsigned char* dst, const unsigned char* src) const {
  const size_t length = static_cast<size_t>(m_copyLength);
  for (uint64_t i3 = 0; i3 < m_dimension[3]; ++i3)
    for (uint64_t i2 = 0; i2 < m_dimension[2]; ++i2)
      for (uint64_t i1 = 0; i1 < m_dimension[1]; ++i1) {
        // Run has bounded these offsets through Extent, so the plain products and sums here cannot
        // overflow.
        uint64_t dstRow = i3 * m_dstStride[3] + i2 * m_dstStride[2] + i1 * m_dstStride[1];
        uint64_t srcRow = i3 * m_srcStride[3] + i2 * m_srcStride[2] + i1 * m_srcStride[1];
        for (uint64_t i0 = 0; i0 < m_dimension[0]; ++i0)
          std::memcpy(dst + dstRow + i0 * m_dstStride[0], src + srcRow + i0 * m_srcStride[0], length);
      }
}

int CMemoryCopy::Run(VQProgramType, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Run", "Run");
  uint64_t dstAvailable = 0, srcAvailable = 0;
  unsigned char* dst = MapSide(context, m_pDst, &dstAvailable);
  const unsigned char* src = MapSide(context, m_pSrc, &srcAvailable);
  VQ_LOG(VQ_LOG_INFO, nullptr,
         "CMemoryCopy:\n"
         "    \tpDst        (%p, %p)\n"
         "    \tpSrc        (%p, %p)\n"
         "    \tcopyLength  (%zu)\n"
         "    \tdstStride   (%zu, %zu, %zu, %zu)\n"
         "    \tsrcStride   (%zu, %zu, %zu, %zu)\n"
         "    \tdimension   (%zu, %zu, %zu, %zu)",
         m_pDst, static_cast<void*>(dst), m_pSrc, static_cast<const void*>(src), static_cast<size_t>(m_copyLength),
         static_cast<size_t>(m_dstStride[0]), static_cast<size_t>(m_dstStride[1]), static_cast<size_t>(m_dstStride[2]),
         static_cast<size_t>(m_dstStride[3]), static_cast<size_t>(m_srcStride[0]), static_cast<size_t>(m_srcStride[1]),
         static_cast<size_t>(m_srcStride[2]), static_cast<size_t>(m_srcStride[3]), static_cast<size_t>(m_dimension[0]),
         static_cast<size_t>(m_dimension[1]), static_cast<size_t>(m_dimension[2]), static_cast<size_t>(m_dimension[3]));
  // An address without a live mapping skips the copy with a warning and still reports success,
  // whereas a copy that overruns its range fails the command.
  if (!dst || !src) {
    VQ_LOG(VQ_LOG_WARNING, nullptr, "CMemoryCopy: pDst(%p) or pSrc(%p) is null", static_cast<void*>(dst),
           static_cast<const void*>(src));
    return E_TARV_STATUS_SUCCESS;
  }
  // Every byte either side touches must lie in the range its address maps into.
  uint64_t dstExtent = 0, srcExtent = 0;
  if (!Extent(m_dstStride, &dstExtent) || !Extent(m_srcStride, &srcExtent) || dstExtent > dstAvailable ||
      srcExtent > srcAvailable) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CMemoryCopy: the copy runs outside the mapped memory (dst %p, src %p)",
           static_cast<void*>(dst), static_cast<const void*>(src));
    return E_TARV_STATUS_NO_LIVE_ADDRESS;
  }

  const bool profile = CConfig::GetInstance().m_bProfileCL.load(std::memory_order_relaxed);
  auto start = std::chrono::steady_clock::now();
  if (dstExtent > 0) {
    // Overlapping sides copy from a snapshot of the source, so every block
    // reads the source as it was before the copy.
    std::vector<unsigned char> snapshot;
    if (Overlap(dst, dstExtent, src, srcExtent)) {
      // The whole extent is taken, gaps between blocks included, so Copy can use the same strides
      // on the snapshot.
      snapshot.assign(src, src + srcExtent);
      src = snapshot.data();
    }
    Copy(dst, src);
  }
  if (profile) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // Nanoseconds become milliseconds: 2500000 ns give 2.5. The time includes making the snapshot.
    float ms = static_cast<float>(static_cast<double>(elapsed.count()) / 1000000000.0 * 1000.0);
    CThreadJobQ::GetInstance().EnqueueJob(new CProfileDataJob("MemoryCopy", ms));
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
