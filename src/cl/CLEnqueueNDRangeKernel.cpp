#include "cl/CLEnqueueNDRangeKernel.h"

#include "cl/OpenCL.h"

#include "Config.h"
#include "ContextGlobal.h"
#include "JobQ.h"
#include "ScopedTrace.h"
#include "VQFunctions.h"
#include "cl/CLProfileKernelJob.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLEnqueueNDRangeKernel)

// ---- golden data in the record stream --------------------------------------

void FieldCodec<CGoldenList>::Write(CStream& stream, const CGoldenList& list) {
  StreamWrite(stream, static_cast<int32_t>(list.m_kPairs.size()));
  for (const CGoldenPair& pair : list.m_kPairs) {
    StreamWrite(stream, pair.m_mem);
    StreamWrite(stream, pair.m_kData);
  }
}

void FieldCodec<CGoldenList>::Read(CStream& stream, CGoldenList& list, CStream::CMemberLink* link) {
  int32_t count = StreamReadCount(stream, 16);
  if (count < 0) return;
  list.m_kPairs.assign(static_cast<size_t>(count), CGoldenPair());
  for (CGoldenPair& pair : list.m_kPairs) {
    StreamRead(stream, pair.m_mem);
    CObject* identity = nullptr;
    StreamRead(stream, identity);
    if (link) link->AddMemberLink(identity, &CStaticData::ms_kRTTI);
  }
}

void FieldCodec<CGoldenList>::Link(CStream& stream, CGoldenList& list, CStream::CMemberLink* link) {
  for (CGoldenPair& pair : list.m_kPairs)
    pair.m_kData = ObjectCast<CStaticData>(stream.GetObjectFromLinkMap(link ? link->GetMemberLink() : nullptr));
}

void FieldCodec<CGoldenList>::Register(CStream& stream, const CGoldenList& list) {
  for (const CGoldenPair& pair : list.m_kPairs)
    if (pair.m_kData) pair.m_kData->RegisterUniqueObject(stream);
}

// ---- the memory content of a live buffer -------------------------------------

int SaveMemObjectsData(cl_command_queue queue, cl_mem mem, CStaticData* data) {
  size_t size = 0;
  // A memory object without a live counterpart is never handed to the driver.
  cl_int error = mem ? VQ::clGetMemObjectInfo(mem, CL_MEM_SIZE, sizeof(size), &size, nullptr) : CL_INVALID_MEM_OBJECT;
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "clGetMemObjectInfo is fail(%d)", error);
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  data->Allocate(size);
  error = VQ::clEnqueueReadBuffer(queue, mem, CL_TRUE, 0, data->GetDataSize(), data->GetData(), 0, nullptr, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "clEnqueueReadBuffer is fail(%d)", error);
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  return E_TARV_STATUS_SUCCESS;
}

// ---- recording ---------------------------------------------------------------

namespace {

bool BitTrue() { return CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed); }
bool ProfileCL() { return CConfig::GetInstance().m_bProfileCL.load(std::memory_order_relaxed); }

const size_t* ListOrNull(const std::vector<size_t>& list) { return list.empty() ? nullptr : list.data(); }

bool FitsWorkDim(const std::vector<size_t>& list, cl_uint workDim) { return list.empty() || list.size() == workDim; }

}  // namespace

int CCLEnqueueNDRangeKernel::Record(cl_command_queue queue, cl_kernel kernel, cl_uint work_dim,
                                    const size_t* global_work_offset, const size_t* global_work_size,
                                    const size_t* local_work_size, cl_uint num_events_in_wait_list,
                                    const cl_event* event_wait_list, cl_event event) {
  VQ_CL_RECORD_BEGIN();
  if (work_dim > ms_uiMaxWorkDim) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueNDRangeKernel::Record: work_dim(%u) is above %u", work_dim,
           ms_uiMaxWorkDim);
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  m_cmdQueue = queue;
  m_kernel = kernel;
  m_uiWorkDim = work_dim;
  CopyList(global_work_offset, work_dim, m_kGlobalWorkOffset);
  CopyList(global_work_size, work_dim, m_kGlobalWorkSize);
  CopyList(local_work_size, work_dim, m_kLocalWorkSize);
  CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
  m_event = event;
  m_program = nullptr;
  cl_int error = VQ::clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(m_program), &m_program, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueNDRangeKernel::Record: clGetKernelInfo is fail(%d)", error);
    m_program = nullptr;
  }
  m_kGoldenData.m_kPairs.clear();
  if (BitTrue()) TakeGoldenData(queue, kernel);
  return E_TARV_STATUS_SUCCESS;
}

void CCLEnqueueNDRangeKernel::TakeGoldenData(cl_command_queue queue, cl_kernel kernel) {
  VQ::clFinish(queue);
  std::vector<cl_mem> memories;
  CContextGlobal::GetInstance().GetKernelMemObjects(kernel, memories);
  for (cl_mem memory : memories) {
    CPointer<CStaticData> data = new CStaticData();
    if (SaveMemObjectsData(queue, memory, data) == E_TARV_STATUS_SUCCESS)
      m_kGoldenData.m_kPairs.push_back(CGoldenPair{memory, data});
  }
}

bool CCLEnqueueNDRangeKernel::LoadCheck() const {
  return m_uiWorkDim <= ms_uiMaxWorkDim && FitsWorkDim(m_kGlobalWorkOffset, m_uiWorkDim) &&
         FitsWorkDim(m_kGlobalWorkSize, m_uiWorkDim) && FitsWorkDim(m_kLocalWorkSize, m_uiWorkDim);
}

// ---- replay --------------------------------------------------------------------

int CCLEnqueueNDRangeKernel::Profile(CContextLocal* context, cl_kernel kernel, cl_event event) {
  cl_program program = Required(*context, m_program, "CCLEnqueueNDRangeKernel: program is null");
  if (!program) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // The job takes its own references to the live program, kernel and event.
  CThreadJobQ::GetInstance().EnqueueJob(new CCLProfileKernelJob(m_program, program, m_kernel, kernel, event));
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueNDRangeKernel::CheckGoldenData(CContextLocal* context, cl_command_queue queue) {
  VQ::clFinish(queue);
  for (const CGoldenPair& pair : m_kGoldenData.m_kPairs) {
    if (!pair.m_kData) continue;  // its data did not resolve on loading
    CPointer<CStaticData> copy = new CStaticData();
    if (SaveMemObjectsData(queue, Live(*context, pair.m_mem), copy) != E_TARV_STATUS_SUCCESS) continue;
    if (copy->GetDataSize() != pair.m_kData->GetDataSize()) return E_TARV_STATUS_SIZE_MISMATCH;
    int status = VQUtils_CompareAsFloat(reinterpret_cast<const float*>(copy->GetData()),
                                        reinterpret_cast<const float*>(pair.m_kData->GetData()), copy->GetDataSize());
    if (status != E_TARV_STATUS_SUCCESS) return status;
  }
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueNDRangeKernel::Run(VQProgramType, CContextLocal* context) {
  CScopedTrace trace("CCLEnqueueNDRangeKernel");
  VQ_CL_RUN_BEGIN(context);
  cl_command_queue queue = Required(*context, m_cmdQueue, "CCLEnqueueNDRangeKernel: commandQueue is null");
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_kernel kernel = Required(*context, m_kernel, "CCLEnqueueNDRangeKernel: kernel is null");
  if (!kernel) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<cl_event> waits;
  LiveWaitList(*context, m_kEventWaitList, waits);
  const bool profile = ProfileCL();
  cl_event event = nullptr;
  cl_int status = VQ::clEnqueueNDRangeKernel(
      queue, kernel, m_uiWorkDim, ListOrNull(m_kGlobalWorkOffset), ListOrNull(m_kGlobalWorkSize),
      ListOrNull(m_kLocalWorkSize), WaitListCount(waits), WaitListPtr(waits), profile || m_event ? &event : nullptr);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueNDRangeKernel: clEnqueueNDRangeKernel is fail(%d)", status);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  if (profile) {
    int profiled = Profile(context, kernel, event);
    // The event is the job's now, or nobody's when profiling stopped early;
    // an event the recording named stays with the replay.
    if (event && (!m_event || profiled != E_TARV_STATUS_SUCCESS)) {
      VQ::clReleaseEvent(event);
      event = nullptr;
    }
    if (profiled != E_TARV_STATUS_SUCCESS) return profiled;
  }
  EnterEvent(*context, m_event, event);
  if (BitTrue()) return CheckGoldenData(context, queue);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
