// Launches the library's strided copy kernel that CCLPrepareMemoryCopy
// entered under a key: copy-length bytes per block over four dimensions.
#pragma once
#include <cstdint>

#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueMemoryCopy final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueMemoryCopy)
 public:
  CCLEnqueueMemoryCopy() = default;
  CCLEnqueueMemoryCopy(const CCLEnqueueMemoryCopy& other) : CCLCommand(other) {}

  // A null array is stored as zeros.
  int Record(cl_command_queue queue, cl_kernel kernel, cl_uint blocking, cl_mem dst, cl_mem src, cl_uint copyLength,
             cl_uint* dstStride, cl_uint* srcStride, cl_uint* dimension);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_command_queue GetCommandQueue() const { return m_cmdQueue; }
  cl_kernel GetKernel() const { return m_kernel; }
  cl_mem GetDstMem() const { return m_dstMem; }
  cl_mem GetSrcMem() const { return m_srcMem; }
  cl_uint GetCopyLength() const { return m_copyLength; }
  const cl_uint* GetDstStride() const { return m_dstStride; }
  const cl_uint* GetSrcStride() const { return m_srcStride; }
  const cl_uint* GetDimension() const { return m_dimension; }

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue  ", m_cmdQueue, Json::Ptr);
    a("m_kernel    ", m_kernel, Json::Ptr);
    a("m_bBlocking ", m_bBlocking, Json::Flag);
    a("m_dstMem    ", m_dstMem, Json::Ptr);
    a("m_srcMem    ", m_srcMem, Json::Ptr);
    a("m_copyLength", m_copyLength, Json::Zu);
    a("m_dstStride ", m_dstStride, Json::Zu);
    a("m_srcStride ", m_srcStride, Json::Zu);
    a("m_dimension ", m_dimension, Json::Zu);
  }

 private:
  // The live buffers, 20 logged for one without an entry; dst or src stays
  // null for external memory without a live object.
  int LiveBuffers(const CContextLocal& context, cl_mem& dst, cl_mem& src) const;
  // 17 logged when a block lies outside either buffer or beyond the
  // kernel's 32-bit signed offsets.
  int CheckExtents(cl_mem dst, cl_mem src) const;
  int SetArguments(cl_kernel kernel, cl_mem dst, cl_mem src) const;

  cl_command_queue m_cmdQueue = nullptr;
  cl_kernel m_kernel = nullptr;
  cl_uint m_bBlocking = 0;
  cl_mem m_dstMem = nullptr;
  cl_mem m_srcMem = nullptr;
  cl_uint m_copyLength = 0;
  // Per dimension 0 to 3: destination and source byte strides, and extents.
  cl_uint m_dstStride[4] = {};
  cl_uint m_srcStride[4] = {};
  cl_uint m_dimension[4] = {};
};

}  // namespace VQ
