/*
 * Records an image creation and repeats it with live handles. Run translates the context, the host
 * address and the buffer named in the descriptor, while format, sizes and flags go to the driver
 * as recorded. The live image is paired with the recorded handle only after a successful call.
 */
#include "cl/CLCreateImage.h"

#include "ContextGlobal.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateImage)

int CCLCreateImage::Record(cl_context context, cl_mem_flags flags, const cl_image_format* image_format,
                           const cl_image_desc* image_desc, void* host_ptr, cl_mem image) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_flags = flags;
  if (image_format) {
    m_image_format.image_channel_order = image_format->image_channel_order;
    m_image_format.image_channel_data_type = image_format->image_channel_data_type;
  }
  if (image_desc) {
    m_image_desc.image_type = image_desc->image_type;
    m_image_desc.image_width = image_desc->image_width;
    m_image_desc.image_height = image_desc->image_height;
    m_image_desc.image_depth = image_desc->image_depth;
    m_image_desc.image_array_size = image_desc->image_array_size;
    m_image_desc.image_row_pitch = image_desc->image_row_pitch;
    m_image_desc.image_slice_pitch = image_desc->image_slice_pitch;
    m_image_desc.num_mip_levels = image_desc->num_mip_levels;
    m_image_desc.num_samples = image_desc->num_samples;
    m_image_desc.buffer = image_desc->buffer;
  }
  m_host_ptr = host_ptr;
  m_clMem = image;
  // The image is mapped to itself with tag 0 in the process-wide map; a null handle is skipped.
  if (image) CContextGlobal::GetInstance().UseResMap([&](CResourceMap& map) { VQResMap_Set(map, image, image, 0); });
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateImage::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_context live = Required(*context, m_context, "CCLCreateImage: context is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // An unbound address is only logged and reaches the driver as null. Unlike the buffer command,
  // this one has no working memory to fall back on.
  void* host = BoundAddress(*context, m_host_ptr);
  if (!host) VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateImage: host_ptr(%p, nullptr) is null", m_host_ptr);
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLCreateImage: host_ptr(%p, %p)", m_host_ptr, host);
  // The descriptor is copied because its buffer handle must be replaced for the call. The member
  // keeps the recorded handle, which the next run has to look up again.
  cl_image_desc desc = m_image_desc;
  desc.buffer = Live(*context, m_image_desc.buffer);
  cl_int error = CL_SUCCESS;
  cl_mem image = VQ::clCreateImage(live, m_flags, &m_image_format, &desc, host, &error);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateImage: clCreateImage is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  Enter(*context, m_clMem, image, 0);
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLCreateImage: clmem(%p, %p)", static_cast<void*>(m_clMem), static_cast<void*>(image));
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
