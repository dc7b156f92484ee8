// The recorded clEnqueueCopyBufferToImage.
#pragma once
#include <string>

#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueCopyBufferToImage final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueCopyBufferToImage)
 public:
  CCLEnqueueCopyBufferToImage() = default;
  CCLEnqueueCopyBufferToImage(const CCLEnqueueCopyBufferToImage& other) : CCLCommand(other) {}

  // dst_origin and region hold three values each and must not be null.
  int Record(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_image, size_t src_offset,
             const size_t* dst_origin, const size_t* region, cl_uint num_events_in_wait_list,
             const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  // Both arrays are visited as raw values and then once more as text through a.Dump, so a new
  // array member needs both calls to show up in the same way.
  template <class A>
  void Fields(A& a) {
    a("m_command_queue ", m_command_queue, Json::Ptr);
    a("m_src_buffer    ", m_src_buffer, Json::Ptr);
    a("m_dst_image     ", m_dst_image, Json::Ptr);
    a("m_src_offset    ", m_src_offset, Json::Int);
    a("m_dst_origin", m_dst_origin, Json::None);
    // An origin of {64, 32, 0} is dumped as "64,32,0".
    a.Dump("m_dst_origin    ", Triple(m_dst_origin), Json::Text);
    a("m_region", m_region, Json::None);
    a.Dump("m_region        ", Triple(m_region), Json::Text);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
  }

 private:
  // "%d,%d,%d" of the low 32 bits of each value.
  static std::string Triple(const size_t (&values)[3]);

  cl_command_queue m_command_queue = nullptr;
  cl_mem m_src_buffer = nullptr;
  cl_mem m_dst_image = nullptr;
  // Counted in bytes into the buffer, while origin and region below count pixels of the image.
  size_t m_src_offset = 0;
  size_t m_dst_origin[3] = {0, 0, 0};
  size_t m_region[3] = {0, 0, 0};
  std::vector<cl_event> m_kEventWaitList;
  // Null when the recording has no event; Run then passes no event pointer to the driver.
  cl_event m_event = nullptr;
};

}  // namespace VQ
