#include "cl/CLEnqueueCopyBufferToImage.h"

#include "Log.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueCopyBufferToImage)

std::string CCLEnqueueCopyBufferToImage::Triple(const size_t (&values)[3]) {
  // The casts keep the low 32 bits and match the signed %d: 4294967297 prints as 1 and 4294967295
  // as -1.
  return Format("%d,%d,%d", static_cast<int>(static_cast<uint32_t>(values[0])),
                static_cast<int>(static_cast<uint32_t>(values[1])), static_cast<int>(static_cast<uint32_t>(values[2])));
}

int CCLEnqueueCopyBufferToImage::Record(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_image,
                                        size_t src_offset, const size_t* dst_origin, const size_t* region,
                                        cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                        cl_event event) {
  VQ_CL_RECORD_BEGIN();
  m_command_queue = command_queue;
  m_src_buffer = src_buffer;
  m_dst_image = dst_image;
  m_src_offset = src_offset;
  // A null array is stored as three zeros instead of being read.
  for (int i = 0; i < 3; ++i) {
    m_dst_origin[i] = dst_origin ? dst_origin[i] : 0;
    m_region[i] = region ? region[i] : 0;
  }
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueCopyBufferToImage::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_command_queue queue = Required(*context, m_command_queue, "CCLEnqueueCopyBufferToImage: command_queue is null");
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  uint32_t srcTag = 0;
  cl_mem src = Live(*context, m_src_buffer, &srcTag);
  if (!src) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueCopyBufferToImage: src_buffer is null");
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  }
  uint32_t dstTag = 0;
  cl_mem dst = Live(*context, m_dst_image, &dstTag);
  if (!dst) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueCopyBufferToImage: dst_image is null");
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  }
  std::vector<cl_event> waitList;
  LiveWaitList(*context, m_kEventWaitList, waitList);
  if (srcTag == 1 || dstTag == 1) {
    VQ_LOG(VQ_LOG_WARNING, nullptr,
           "CCLEnqueueCopyBufferToImage: clEnqueueCopyBufferToImage can't be used with external memory");
    EnterSkippedEvent(*context, queue, m_event);
    return E_TARV_STATUS_SUCCESS;
  }
  cl_event event = nullptr;
  cl_int error =
      VQ::clEnqueueCopyBufferToImage(queue, src, dst, m_src_offset, m_dst_origin, m_region, WaitListCount(waitList),
                                     WaitListPtr(waitList), m_event ? &event : nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueCopyBufferToImage: clEnqueueCopyBufferToImage is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  Enter(*context, m_event, event);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
