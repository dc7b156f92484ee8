// Records clCreateCommandQueue; the replay re-creates the queue on the live
// context and device, with profiling added while profiling is switched on.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateCommandQueue final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateCommandQueue)
 public:
  CCLCreateCommandQueue() = default;
  CCLCreateCommandQueue(const CCLCreateCommandQueue& other) : CCLCommand(other) {}

  int Record(cl_context context, cl_device_id device, cl_command_queue_properties properties, cl_command_queue queue);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_command_queue GetCommandQueue() const { return m_cmdQueue; }
  cl_context GetContext() const { return m_context; }
  cl_device_id GetDevice() const { return m_device; }
  cl_command_queue_properties GetProperties() const { return m_properties; }

  // Saved context, properties, device, queue; dumped context, queue, properties.
  template <class A>
  void Fields(A& a) {
    a("m_context   ", m_context, Json::Ptr, 0);
    a("m_properties", m_properties, Json::Ptr, 2);
    a("m_device", m_device, Json::None);
    a("m_cmdQueue  ", m_cmdQueue, Json::Ptr, 1);
  }

 private:
  cl_context m_context = nullptr;
  cl_device_id m_device = nullptr;
  cl_command_queue_properties m_properties = 0;
  cl_command_queue m_cmdQueue = nullptr;
};

}  // namespace VQ
