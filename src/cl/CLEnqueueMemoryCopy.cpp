/*
 * Replays a memory copy that is carried out by an OpenCL kernel, not by a copy command of the
 * driver. Run finds the live queue, kernel and buffers, checks that the strided region fits both
 * buffers, sets the six arguments and enqueues a three-dimensional range. The extent check needs
 * live buffers, and the arguments must be in place before the enqueue. No wait list or event is
 * involved; a blocking copy waits by finishing the queue.
 */
#include "cl/CLEnqueueMemoryCopy.h"

#include "cl/OpenCL.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "ContextLocal.h"
#include "Status.h"

namespace VQ {

namespace {

// Copies the four values, so the caller's array need not outlive Record. A null array becomes four
// zeros.
void CopyQuad(const cl_uint* values, cl_uint (&quad)[4]) {
  for (int k = 0; k < 4; ++k) quad[k] = values ? values[k] : 0;
}

// Bytes from the first byte a side touches to one past its last; false when
// that does not fit 64 bits. 0 when a dimension is 0 (nothing is copied).
bool Extent(cl_uint copyLength, const cl_uint* stride, const cl_uint* dimension, uint64_t* extent) {
  *extent = 0;
  // This test must come before the loop below, where a dimension of 0 minus 1 would wrap round to
  // a huge unsigned number.
  for (int k = 0; k < 4; ++k)
    if (dimension[k] == 0) return true;
  // The last piece starts at the sum of (dimension - 1) * stride and is copyLength bytes long.
  // With copyLength 16, strides {16, 256, 0, 0} and dimensions {4, 3, 1, 1} the extent is 16 + 48
  // + 512 = 576.
  uint64_t total = copyLength;
  for (int k = 0; k < 4; ++k) {
    uint64_t step = 0;
    // The operands are widened to 64 bits before multiplying. A product of two 32-bit values still
    // fits; it is the running sum of four such products that can overflow.
    if (__builtin_mul_overflow(uint64_t{dimension[k]} - 1, uint64_t{stride[k]}, &step)) return false;
    if (__builtin_add_overflow(total, step, &total)) return false;
  }
  *extent = total;
  return true;
}

}  // namespace

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueMemoryCopy)

int CCLEnqueueMemoryCopy::Record(cl_command_queue queue, cl_kernel kernel, cl_uint blocking, cl_mem dst, cl_mem src,
                                 cl_uint copyLength, cl_uint* dstStride, cl_uint* srcStride, cl_uint* dimension) {
  VQ_CL_RECORD_BEGIN();
  m_cmdQueue = queue;
  m_kernel = kernel;
  m_bBlocking = blocking;
  m_dstMem = dst;
  m_srcMem = src;
  m_copyLength = copyLength;
  CopyQuad(dstStride, m_dstStride);
  CopyQuad(srcStride, m_srcStride);
  CopyQuad(dimension, m_dimension);
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueMemoryCopy::LiveBuffers(const CContextLocal& context, cl_mem& dst, cl_mem& src) const {
  // Both tags start as "no entry", so a tag that is not filled in is not mistaken for external
  // memory.
  uint32_t dstTag = ms_uiNoEntry, srcTag = ms_uiNoEntry;
  dst = Live(context, m_dstMem, &dstTag);
  src = Live(context, m_srcMem, &srcTag);
  // A null buffer is an error only if it is not external memory. Success from this method
  // therefore does not promise two usable handles, and Run has to test them again.
  if (!dst && dstTag != ms_uiExternalMemoryTag) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: dstMem is null");
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  }
  if (!src && srcTag != ms_uiExternalMemoryTag) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: srcMem is null");
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  }
  return E_TARV_STATUS_SUCCESS;
}

// Compares the region with the sizes the driver reports for the live buffers. Both must be
// non-null here.
int CCLEnqueueMemoryCopy::CheckExtents(cl_mem dst, cl_mem src) const {
  size_t dstSize = 0, srcSize = 0;
  cl_int error = VQ::clGetMemObjectInfo(dst, CL_MEM_SIZE, sizeof(dstSize), &dstSize, nullptr);
  // Runs only if the first query succeeded, so error keeps the first failure for the log.
  if (error == CL_SUCCESS) error = VQ::clGetMemObjectInfo(src, CL_MEM_SIZE, sizeof(srcSize), &srcSize, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: clGetMemObjectInfo is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  uint64_t dstExtent = 0, srcExtent = 0;
  // Both sides share the dimensions and differ only in their strides. An extent equal to the
  // buffer size still fits. Above 2147483647 bytes the copy is refused even if the buffers are
  // larger.
  bool fits = Extent(m_copyLength, m_dstStride, m_dimension, &dstExtent) &&
              Extent(m_copyLength, m_srcStride, m_dimension, &srcExtent) && dstExtent <= dstSize &&
              srcExtent <= srcSize && dstExtent <= INT32_MAX && srcExtent <= INT32_MAX;
  if (!fits) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: the copy runs outside dstMem(%p) or srcMem(%p)",
           static_cast<void*>(dst), static_cast<void*>(src));
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  return E_TARV_STATUS_SUCCESS;
}

// The indexes must match the kernel's parameter list: destination, source, length, then the two
// strides and the dimensions. clSetKernelArg copies each value, so passing the addresses of local
// parameters is fine. A failure part way leaves the earlier arguments set, but Run then does not
// enqueue the kernel.
int CCLEnqueueMemoryCopy::SetArguments(cl_kernel kernel, cl_mem dst, cl_mem src) const {
  cl_int error = VQ::clSetKernelArg(kernel, 0, sizeof(cl_mem), &dst);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: clSetKernelArg (idx 0, dstMem %p) is fail(%d)",
           static_cast<void*>(dst), error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  error = VQ::clSetKernelArg(kernel, 1, sizeof(cl_mem), &src);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: clSetKernelArg (idx 1, srcMem %p) is fail(%d)",
           static_cast<void*>(src), error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  error = VQ::clSetKernelArg(kernel, 2, sizeof(cl_uint), &m_copyLength);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: clSetKernelArg (idx 2, m_copyLength %d) is fail(%d)",
           static_cast<int>(m_copyLength), error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // The three quads, each passed as a uint4.
  static const char* const kQuadFailed[] = {
      "CCLEnqueueMemoryCopy: clSetKernelArg (idx 3, m_dstStride) is fail(%d)",
      "CCLEnqueueMemoryCopy: clSetKernelArg (idx 4, m_srcStride) is fail(%d)",
      "CCLEnqueueMemoryCopy: clSetKernelArg (idx 5, m_dimension) is fail(%d)",
  };
  // Entry i goes to argument 3 + i and shares its index with kQuadFailed, so the two arrays must
  // keep the same order.
  const cl_uint* quads[] = {m_dstStride, m_srcStride, m_dimension};
  for (cl_uint i = 0; i < 3; ++i) {
    // A cl_uint4 is four cl_uint values, 16 bytes, which is exactly the size of each quad.
    error = VQ::clSetKernelArg(kernel, 3 + i, sizeof(cl_uint4), quads[i]);
    if (error != CL_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, kQuadFailed[i], error);
      return E_TARV_STATUS_OPERATION_FAILED;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueMemoryCopy::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_command_queue queue = Required(*context, m_cmdQueue, "CCLEnqueueMemoryCopy: commandQueue is null");
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_kernel kernel = Required(*context, m_kernel, "CCLEnqueueMemoryCopy: kernel is null");
  if (!kernel) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_mem dst = nullptr, src = nullptr;
  // The status is not acted on until after the log below, so that the log also shows which handle
  // was missing when the lookup failed.
  int status = LiveBuffers(*context, dst, src);
  const cl_uint* d = m_dstStride;
  const cl_uint* s = m_srcStride;
  const cl_uint* n = m_dimension;
  VQ_LOG(VQ_LOG_INFO, nullptr,
         "CCLEnqueueMemoryCopy     \n             \t cmdQueue    (%p, %p)             \n             \t kernel      "
         "(%p)                 \n             \t dstMem      (%p, %p)             \n             \t srcMem      (%p, "
         "%p)             \n             \t copyLength  (%zu)                \n             \t dstStride   (%zu, %zu, "
         "%zu, %zu) \n             \t srcStride   (%zu, %zu, %zu, %zu) \n             \t dimension   (%zu, %zu, "
         "%zu, %zu) \n",
         static_cast<void*>(m_cmdQueue), static_cast<void*>(queue), static_cast<void*>(m_kernel),
         static_cast<void*>(m_dstMem), static_cast<void*>(dst), static_cast<void*>(m_srcMem), static_cast<void*>(src),
         size_t{m_copyLength}, size_t{d[0]}, size_t{d[1]}, size_t{d[2]}, size_t{d[3]}, size_t{s[0]}, size_t{s[1]},
         size_t{s[2]}, size_t{s[3]}, size_t{n[0]}, size_t{n[1]}, size_t{n[2]}, size_t{n[3]});
  if (status != E_TARV_STATUS_SUCCESS) return status;
  // After a successful lookup a null handle can only mean external memory. The copy is skipped
  // with a warning and the replay goes on.
  if (!dst || !src) {
    VQ_LOG(VQ_LOG_WARNING, nullptr, "CCLEnqueueMemoryCopy: dstMem(%p) or srcMem(%p) is null", static_cast<void*>(dst),
           static_cast<void*>(src));
    return E_TARV_STATUS_SUCCESS;
  }
  status = CheckExtents(dst, src);
  if (status == E_TARV_STATUS_SUCCESS) status = SetArguments(kernel, dst, src);
  if (status != E_TARV_STATUS_SUCCESS) return status;
  // The first three dimensions form the work range: {4, 3, 2, 5} starts 4 * 3 * 2 = 24 work items.
  // The fourth reaches the kernel only through argument 5.
  size_t global[3] = {n[0], n[1], n[2]};
  // The null local size leaves the choice of work-group size to the driver.
  cl_int error = VQ::clEnqueueNDRangeKernel(queue, kernel, 3, nullptr, global, nullptr, 0, nullptr, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: clEnqueueNDRangeKernel is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // clFinish waits for everything queued so far, not just for this copy. Without blocking, success
  // means only that the kernel was enqueued.
  if (m_bBlocking) {
    error = VQ::clFinish(queue);
    if (error != CL_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueMemoryCopy: clFinish is fail(%d)", error);
      return E_TARV_STATUS_OPERATION_FAILED;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
