// A recorded clEnqueueNDRangeKernel, where the kernel profiling and the
// bit-true check meet: recorded with the bit-true switch on, it keeps the
// content of every memory argument of the kernel after the launch as golden
// data; replayed with it on, it compares the same memory with them.
#pragma once
#include "cl/Layer.h"

#include <vector>

#include "StaticData.h"
#include "cl/CLCommand.h"

namespace VQ {

// One memory argument of the kernel and its content after the recorded launch.
struct CGoldenPair {
  cl_mem m_mem = nullptr;
  CPointer<CStaticData> m_kData;
};

// The golden data: one count, then pairs of a memory object and the identity
// of its data command, linked after the load.
struct CGoldenList {
  std::vector<CGoldenPair> m_kPairs;
};

template <>
struct FieldCodec<CGoldenList> {
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const CGoldenList& list);
  static void Read(CStream& stream, CGoldenList& list, CStream::CMemberLink* link);
  static int64_t Size(const CGoldenList& list) { return 4 + 16 * static_cast<int64_t>(list.m_kPairs.size()); }
  static void Link(CStream& stream, CGoldenList& list, CStream::CMemberLink* link);
  static void Register(CStream& stream, const CGoldenList& list);
  static void Dump(CJsonLog&, const char*, const CGoldenList&, Json) {}
};

class CCLEnqueueNDRangeKernel : public CCLCommand {
  VQ_CL_COMMAND(CCLEnqueueNDRangeKernel)
 public:
  // The largest work dimension a launch may have.
  static constexpr cl_uint ms_uiMaxWorkDim = 3;

  CCLEnqueueNDRangeKernel() = default;
  CCLEnqueueNDRangeKernel(const CCLEnqueueNDRangeKernel& other) : CCLCommand(other) {}

  // 17 (nothing read) for a work dimension above 3.
  int Record(cl_command_queue queue, cl_kernel kernel, cl_uint work_dim, const size_t* global_work_offset,
             const size_t* global_work_size, const size_t* local_work_size, cl_uint num_events_in_wait_list,
             const cl_event* event_wait_list, cl_event event);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_program GetCLProgram() const { return m_program; }
  cl_kernel GetCLKernel() const { return m_kernel; }
  cl_uint GetWorkDim() const { return m_uiWorkDim; }
  cl_event GetCLEvent() const { return m_event; }
  const std::vector<CGoldenPair>& GetGoldenData() const { return m_kGoldenData.m_kPairs; }

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue         ", m_cmdQueue, Json::Ptr);
    a("m_program          ", m_program, Json::Ptr);
    a("m_kernel           ", m_kernel, Json::Ptr);
    a("m_uiWorkDim        ", m_uiWorkDim, Json::Uint);
    a("m_kGlobalWorkOffset", m_kGlobalWorkOffset, Json::Zu);
    a("m_kGlobalWorkSize  ", m_kGlobalWorkSize, Json::Zu);
    a("m_kLocalWorkSize   ", m_kLocalWorkSize, Json::Zu);
    a("m_kEventWaitList   ", m_kEventWaitList, Json::Ptr);
    a("m_event            ", m_event, Json::Ptr);
    a("m_kGoldenData", m_kGoldenData, Json::None);
  }

  // A load whose size lists do not fit the work dimension fails.
  bool LoadCheck() const;

 private:
  void TakeGoldenData(cl_command_queue queue, cl_kernel kernel);
  // The bit-true check of a replay: 0, 29, 30 or the comparison's status.
  int CheckGoldenData(CContextLocal* context, cl_command_queue queue);
  // Hands the launch's event to a timing job; 20 when the program has no
  // live counterpart.
  int Profile(CContextLocal* context, cl_kernel kernel, cl_event event);

  cl_command_queue m_cmdQueue = nullptr;
  cl_program m_program = nullptr;
  cl_kernel m_kernel = nullptr;
  cl_uint m_uiWorkDim = 0;
  std::vector<size_t> m_kGlobalWorkOffset;
  std::vector<size_t> m_kGlobalWorkSize;
  std::vector<size_t> m_kLocalWorkSize;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
  CGoldenList m_kGoldenData;
};

}  // namespace VQ
