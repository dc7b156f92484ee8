// The recorded clEnqueueSVMUnmap.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueSVMUnmap final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueSVMUnmap)
 public:
  CCLEnqueueSVMUnmap() = default;
  // Copies the base part only; the recorded arguments of the new object start at their defaults,
  // null handles and an empty wait list.
  CCLEnqueueSVMUnmap(const CCLEnqueueSVMUnmap& other) : CCLCommand(other) {}

  int Record(cl_command_queue command_queue, void* svm_ptr, cl_uint num_events_in_wait_list,
             const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue", m_cmdQueue, Json::Ptr);
    a("m_svm_ptr", m_svm_ptr, Json::Ptr);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event", m_event, Json::Ptr);
  }

 private:
  int Unmap(CContextLocal& context, bool profiling);

  cl_command_queue m_cmdQueue = nullptr;
  // The address as it was when recorded, so a replay has to translate it before it means anything
  // to the driver.
  void* m_svm_ptr = nullptr;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
};

}  // namespace VQ
