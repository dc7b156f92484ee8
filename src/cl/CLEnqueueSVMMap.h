// The recorded clEnqueueSVMMap: the SVM address is translated through the
// ranges the replayed allocation entered.
#pragma once
#include "cl/CLCommand.h"

namespace VQ {

class CCLEnqueueSVMMap final : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueSVMMap)
 public:
  CCLEnqueueSVMMap() = default;
  // A copy takes over the base part only; the fields below start from their defaults.
  CCLEnqueueSVMMap(const CCLEnqueueSVMMap& other) : CCLCommand(other) {}

  int Record(cl_command_queue command_queue, cl_bool blocking_map, cl_map_flags flags, void* svm_ptr, size_t size,
             cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue      ", m_cmdQueue, Json::Ptr);
    a("m_bBlockinMap   ", m_bBlockinMap, Json::Flag);
    a("m_flags         ", m_flags, Json::Hex32);
    a("m_svm_ptr       ", m_svm_ptr, Json::Ptr);
    a("m_size          ", m_size, Json::Int);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
  }

 private:
  int Map(CContextLocal& context, bool profiling);

  cl_command_queue m_cmdQueue = nullptr;
  cl_uint m_bBlockinMap = 0;
  cl_map_flags m_flags = 0;
  // An address of the recorded run, to be looked up and not dereferenced on replay.
  void* m_svm_ptr = nullptr;
  size_t m_size = 0;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
};

}  // namespace VQ
