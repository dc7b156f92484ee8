// The recorded clCreateImage, with the image format and descriptor held as
// the OpenCL structures themselves.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateImage final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateImage)
 public:
  CCLCreateImage() = default;
  // Only the base part is taken from the other command. The members below start from their own
  // initial values, not from those of the source.
  CCLCreateImage(const CCLCreateImage& other) : CCLCommand(other) {}

  // Format and descriptor are copied member by member (null ones stay zero).
  int Record(cl_context context, cl_mem_flags flags, const cl_image_format* image_format,
             const cl_image_desc* image_desc, void* host_ptr, cl_mem image);
  int Run(VQProgramType type, CContextLocal* context) override;

  // The structures are visited member by member, so a member added to the recording needs a line
  // here as well as in Record. The order of the calls is the order in which a visitor meets the
  // fields.
  template <class A>
  void Fields(A& a) {
    a("m_context                             ", m_context, Json::Ptr);
    a("m_flags                               ", m_flags, Json::Hex64);
    a("m_image_format.image_channel_order    ", m_image_format.image_channel_order, Json::Int);
    a("m_image_format.image_channel_data_type", m_image_format.image_channel_data_type, Json::Int);
    a("m_image_desc.image_type               ", m_image_desc.image_type, Json::Int);
    a("m_image_desc.image_width              ", m_image_desc.image_width, Json::Int);
    a("m_image_desc.image_height             ", m_image_desc.image_height, Json::Int);
    a("m_image_desc.image_depth              ", m_image_desc.image_depth, Json::Int);
    a("m_image_desc.image_array_size         ", m_image_desc.image_array_size, Json::Int);
    a("m_image_desc.image_row_pitch          ", m_image_desc.image_row_pitch, Json::Int);
    a("m_image_desc.image_slice_pitch        ", m_image_desc.image_slice_pitch, Json::Int);
    a("m_image_desc.num_mip_levels           ", m_image_desc.num_mip_levels, Json::Int);
    a("m_image_desc.num_samples              ", m_image_desc.num_samples, Json::Int);
    a("m_image_desc.buffer                   ", m_image_desc.buffer, Json::Ptr);
    a("m_host_ptr                            ", m_host_ptr, Json::Ptr);
    a("m_clMem                               ", m_clMem, Json::Ptr);
  }

  // This is the recorded address, not the one bound for a replay.
  void* GetHostPtr() const { return m_host_ptr; }
  cl_mem GetMem() const { return m_clMem; }

 private:
  cl_context m_context = nullptr;
  cl_mem_flags m_flags = 0;
  // The braces zero both structures, which is what a null format or descriptor in Record relies
  // on.
  cl_image_format m_image_format{};
  cl_image_desc m_image_desc{};
  void* m_host_ptr = nullptr;
  cl_mem m_clMem = nullptr;
};

}  // namespace VQ
