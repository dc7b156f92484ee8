// Copies host memory on replay: a block repeated over up to four nested
// dimensions, each advancing destination and source by its own stride. Both
// addresses are recorded values mapped through the replay context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Command.h"
#include "FieldList.h"

namespace VQ {

class CMemoryCopy : public CCommand {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CMemoryCopy)
  VQ_DECLARE_FIELDS()
 public:
  static constexpr int kDimensions = 4;

  CMemoryCopy() = default;
  CMemoryCopy(const CMemoryCopy& other) = default;

  CObject* CopyConstructTo() const override { return new CMemoryCopy(*this); }
  int GetMemoryUsed() const override;
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;

  // Stores the addresses and the length, and four values of each array.
  int Record(void* dst, const void* src, size_t copyLength, const size_t* dstStride, const size_t* srcStride,
             const size_t* dimension);

  void* GetDst() const { return m_pDst; }
  const void* GetSrc() const { return m_pSrc; }
  uint64_t GetCopyLength() const { return m_copyLength; }
  const uint64_t* GetDstStride() const { return m_dstStride; }
  const uint64_t* GetSrcStride() const { return m_srcStride; }
  const uint64_t* GetDimension() const { return m_dimension; }

  template <class A>
  void Fields(A& a) {
    a("m_pDst      ", m_pDst, Json::Ptr);
    a("m_pSrc      ", m_pSrc, Json::Ptr);
    a("m_copyLength", m_copyLength, Json::Uint);
    a("m_dstStride ", m_dstStride, Json::Zu);
    a("m_srcStride ", m_srcStride, Json::Zu);
    a("m_dimension ", m_dimension, Json::Zu);
  }

 private:
  // Bytes from the first to one past the last byte one side touches; false
  // when that does not fit 64 bits. 0 when a dimension is 0.
  bool Extent(const uint64_t* stride, uint64_t* extent) const;
  void Copy(unsigned char* dst, const unsigned char* src) const;

  void* m_pDst = nullptr;
  const void* m_pSrc = nullptr;
  uint64_t m_copyLength = 0;
  uint64_t m_dstStride[kDimensions] = {};
  uint64_t m_srcStride[kDimensions] = {};
  uint64_t m_dimension[kDimensions] = {};
};

}  // namespace VQ
