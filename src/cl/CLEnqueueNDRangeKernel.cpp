#include "cl/CLEnqueueNDRangeKernel.h"

#include <algorithm>
#include <cstring>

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
  // Each pair takes 16 bytes after the 32-bit count, the handle and the identity of its data, so
  // three pairs take the 4 + 3 * 16 = 52 bytes that Size answers.
  StreamWrite(stream, static_cast<int32_t>(list.m_kPairs.size()));
  for (const CGoldenPair& pair : list.m_kPairs) {
    StreamWrite(stream, pair.m_mem);
    StreamWrite(stream, pair.m_kData);
  }
}

void FieldCodec<CGoldenList>::Read(CStream& stream, CGoldenList& list, CStream::CMemberLink* link) {
  int32_t count = StreamReadCount(stream, 16);
  // A negative count leaves the list as it was.
  if (count < 0) return;
  list.m_kPairs.assign(static_cast<size_t>(count), CGoldenPair());
  for (CGoldenPair& pair : list.m_kPairs) {
    StreamRead(stream, pair.m_mem);
    // The data object may not be loaded yet, so only its identity is read here and queued with the
    // class it must have; m_kData stays null until Link.
    CObject* identity = nullptr;
    StreamRead(stream, identity);
    if (link) link->AddMemberLink(identity, &CStaticData::ms_kRTTI);
  }
}

void FieldCodec<CGoldenList>::Link(CStream& stream, CGoldenList& list, CStream::CMemberLink* link) {
  // Takes one link per pair, in the order Read queued them; leaving out a pair would give the
  // later ones the wrong data. An identity that does not resolve to a CStaticData leaves null,
  // which CheckGoldenData passes over.
  for (CGoldenPair& pair : list.m_kPairs)
    pair.m_kData = ObjectCast<CStaticData>(stream.GetObjectFromLinkMap(link ? link->GetMemberLink() : nullptr));
}

void FieldCodec<CGoldenList>::Register(CStream& stream, const CGoldenList& list) {
  for (const CGoldenPair& pair : list.m_kPairs)
    if (pair.m_kData) pair.m_kData->RegisterUniqueObject(stream);
}

// ---- the size lists ----------------------------------------------------------

void CWorkSizes::Clear() {
  // m_bWide tells which union member is in use, so the heap block goes before the flag drops. The
  // work dimension is not touched.
  if (m_bWide) delete[] m_pWide;
  m_bWide = false;
  for (uint8_t& count : m_aCount) count = 0;
}

void CWorkSizes::Store(const size_t* const (&values)[ms_iLists], const int (&counts)[ms_iLists]) {
  // Clear frees the heap block before the values are read, so they must not point into this store.
  Clear();
  int total = 0;
  uint64_t high = 0;  // every value's bits
  for (int list = 0; list < ms_iLists; ++list) {
    total += counts[list];
    for (int i = 0; i < counts[list]; ++i) high |= values[list][i];
  }
  // The OR of the values is above UINT32_MAX exactly when one of them is, so one test covers them.
  // Three full lists of a three-dimensional launch make nine values and go to the heap however
  // small they are.
  const bool narrow = total <= ms_iNarrowValues && high <= UINT32_MAX;
  // The block has room for nine values whatever the total. The flag is set only after the
  // allocation, so a throwing new leaves an empty narrow store that the destructor can clear.
  if (!narrow) m_pWide = new uint64_t[ms_iLists * ms_iMaxCount];
  m_bWide = !narrow;
  // The index runs on across the lists without gaps, the layout from which Start works out where a
  // list begins.
  int at = 0;
  for (int list = 0; list < ms_iLists; ++list) {
    m_aCount[list] = static_cast<uint8_t>(counts[list]);
    for (int i = 0; i < counts[list]; ++i, ++at) {
      if (narrow)
        m_aNarrow[at] = static_cast<uint32_t>(values[list][i]);
      else
        m_pWide[at] = values[list][i];
    }
  }
}

namespace {

// Puts a list of one or two values (none for a null list) at next in the
// narrow store; their bits join high. Answers the place after them.
inline uint32_t* PutShort(const size_t* list, int count, uint32_t* next, uint64_t& high) {
  if (!list) return next;
  high |= list[0];
  next[0] = static_cast<uint32_t>(list[0]);
  if (count == 1) return next + 1;
  high |= list[1];
  next[1] = static_cast<uint32_t>(list[1]);
  return next + 2;
}

}  // namespace

inline void CWorkSizes::SetAll(const size_t* const (&lists)[ms_iLists], int count) {
  // The common case: one or two dimensions (six values at most), each value
  // within 32 bits. A value that does not fit leaves them to Store, which
  // reads the lists again.
  if (!m_bWide && (count == 1 || count == 2)) {
    uint64_t high = 0;  // every value's bits
    // The innermost call runs first, giving the order offsets, globals, locals. With null offsets,
    // globals {64, 32} and locals {8, 8} the store holds 64, 32, 8, 8 and the counts become 0, 2,
    // 2.
    PutShort(lists[2], count, PutShort(lists[1], count, PutShort(lists[0], count, m_aNarrow, high), high), high);
    if (high <= UINT32_MAX) {
      for (int list = 0; list < ms_iLists; ++list) m_aCount[list] = static_cast<uint8_t>(lists[list] ? count : 0);
      return;
    }
  }
  const int counts[ms_iLists] = {lists[0] ? count : 0, lists[1] ? count : 0, lists[2] ? count : 0};
  Store(lists, counts);
}

bool CWorkSizes::AppendNarrow(int list, const size_t* values, int count) {
  // A later list starts where this one ends, so a new length here would shift it; such a change is
  // left to Store.
  for (int k = list + 1; k < ms_iLists; ++k)
    if (m_aCount[k]) return false;
  // With two offsets stored, two global sizes start at 2 and fill entries 2 and 3. After two lists
  // of three, a third list would need entries 6 to 8 and is refused.
  const int start = Start(list);
  if (start + count > ms_iNarrowValues) return false;
  // Every value is tested before the first is written, so a refusal leaves the store as it was.
  for (int i = 0; i < count; ++i)
    if (values[i] > UINT32_MAX) return false;
  for (int i = 0; i < count; ++i) m_aNarrow[start + i] = static_cast<uint32_t>(values[i]);
  m_aCount[list] = static_cast<uint8_t>(count);
  return true;
}

bool CWorkSizes::Set(int list, const size_t* values, int count) {
  if (count < 0 || count > ms_iMaxCount) return false;
  // A load sets the lists in order: each goes after the ones before it.
  if (!m_bWide && AppendNarrow(list, values, count)) return true;
  // The lists to keep are copied out with the new one in its place, because Store clears the store
  // before it reads its input.
  size_t kept[ms_iLists][ms_iMaxCount];
  int counts[ms_iLists];
  for (int k = 0; k < ms_iLists; ++k) {
    counts[k] = k == list ? count : Count(k);
    for (int i = 0; i < counts[k]; ++i) kept[k][i] = k == list ? values[i] : Get(k, i);
  }
  Store({kept[0], kept[1], kept[2]}, counts);
  return true;
}

const size_t* CWorkSizes::Copy(int list, size_t* values) const {
  // Null for an empty list matters to the driver: null offsets mean zero, and null local sizes let
  // it choose the work-group size. The caller's array must outlive the use of the result.
  for (int i = 0; i < Count(list); ++i) values[i] = Get(list, i);
  return Count(list) ? values : nullptr;
}

// The count and the values in one write.
void FieldCodec<CWorkSizeField>::Write(CStream& stream, const CWorkSizeField& field) {
  const int count = std::min(field.m_kSizes.Count(field.m_iList), CWorkSizes::ms_iMaxCount);
  char bytes[4 + 8 * CWorkSizes::ms_iMaxCount];
  const int32_t length = count;
  std::memcpy(bytes, &length, 4);
  for (int i = 0; i < count; ++i) {
    const uint64_t value = field.m_kSizes.Get(field.m_iList, i);
    std::memcpy(bytes + 4 + 8 * i, &value, 8);
  }
  stream.WriteBytes(bytes, 4 + 8 * static_cast<size_t>(count));
}

void FieldCodec<CWorkSizeField>::Read(CStream& stream, CWorkSizeField& field, CStream::CMemberLink*) {
  int32_t count = 0;
  StreamRead(stream, count);
  if (stream.Failed()) return;
  // This test comes before the count is used, as the local array holds three values only.
  if (count < 0 || count > CWorkSizes::ms_iMaxCount) return stream.Fail();
  size_t values[CWorkSizes::ms_iMaxCount] = {};
  if (count) {
    // The values, 8 bytes each, read where they stand.
    const char* raw = stream.ReadInPlace(8 * static_cast<size_t>(count));
    if (!raw) return;
    for (int32_t i = 0; i < count; ++i) {
      uint64_t value = 0;
      // Copied bytewise, since the place in the stream need not be aligned for a 64-bit value.
      std::memcpy(&value, raw + 8 * i, 8);
      values[i] = static_cast<size_t>(value);
    }
  }
  field.m_kSizes.Set(field.m_iList, values, count);
}

void FieldCodec<CWorkSizeField>::Dump(CJsonLog& log, const char* key, const CWorkSizeField& field, Json format) {
  std::vector<std::string> texts;
  for (int i = 0; i < field.m_kSizes.Count(field.m_iList); ++i)
    texts.push_back(JsonFormat(format, static_cast<uint64_t>(field.m_kSizes.Get(field.m_iList, i))));
  log.Log(key, texts);
}

// ---- the wait list and the golden data ---------------------------------------

namespace {

// One shared empty list, so that the accessors can answer a reference even for a launch without
// extras.
const std::vector<cl_event>& NoEvents() {
  static const std::vector<cl_event> gs_kNone;
  return gs_kNone;
}
const CGoldenList& NoGoldenData() {
  static const CGoldenList gs_kNone;
  return gs_kNone;
}

const std::vector<cl_event>& WaitsOf(const std::unique_ptr<CLaunchExtras>& extras) {
  return extras ? extras->m_kEventWaitList : NoEvents();
}
const CGoldenList& GoldenOf(const std::unique_ptr<CLaunchExtras>& extras) {
  return extras ? extras->m_kGoldenData : NoGoldenData();
}
// Creates the extras on first use, so it is called only when there is something to put in them;
// readers go through WaitsOf and GoldenOf, which create nothing.
CLaunchExtras& ExtrasOf(std::unique_ptr<CLaunchExtras>& extras) {
  if (!extras) extras.reset(new CLaunchExtras());
  return *extras;
}

}  // namespace

void FieldCodec<CWaitListField>::Read(CStream& stream, CWaitListField& field, CStream::CMemberLink* link) {
  std::vector<cl_event> waits;
  List::Read(stream, waits, link);
  if (!waits.empty()) ExtrasOf(field.m_pkExtras).m_kEventWaitList = std::move(waits);
}
void FieldCodec<CWaitListField>::Dump(CJsonLog& log, const char* key, const CWaitListField& field, Json format) {
  List::Dump(log, key, WaitsOf(field.m_pkExtras), format);
}

void FieldCodec<CGoldenField>::Read(CStream& stream, CGoldenField& field, CStream::CMemberLink* link) {
  CGoldenList golden;
  List::Read(stream, golden, link);
  if (!golden.m_kPairs.empty()) ExtrasOf(field.m_pkExtras).m_kGoldenData = std::move(golden);
}
void FieldCodec<CGoldenField>::Link(CStream& stream, CGoldenField& field, CStream::CMemberLink* link) {
  if (field.m_pkExtras) List::Link(stream, field.m_pkExtras->m_kGoldenData, link);
}

const std::vector<CGoldenPair>& CCLEnqueueNDRangeKernel::GetGoldenData() const { return GoldenOf(m_pkExtras).m_kPairs; }
const std::vector<cl_event>& CCLEnqueueNDRangeKernel::EventWaitList() const { return WaitsOf(m_pkExtras); }
CLaunchExtras& CCLEnqueueNDRangeKernel::Extras() { return ExtrasOf(m_pkExtras); }

// ---- the memory content of a live buffer -------------------------------------

int SaveMemObjectsData(cl_command_queue queue, cl_mem mem, CStaticData* data) {
  // Copies the whole buffer into data, sized by what the driver reports for it. Both recording and
  // the replay check use it, so the two copies are made the same way; either failure is logged and
  // answered with the same status.
  size_t size = 0;
  // A memory object without a live counterpart is never handed to the driver.
  cl_int error = mem ? VQ::clGetMemObjectInfo(mem, CL_MEM_SIZE, sizeof(size), &size, nullptr) : CL_INVALID_MEM_OBJECT;
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "clGetMemObjectInfo is fail(%d)", error);
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  data->Allocate(size);
  // The read is blocking, so the bytes are complete on return and the caller may compare them at
  // once.
  error = VQ::clEnqueueReadBuffer(queue, mem, CL_TRUE, 0, data->GetDataSize(), data->GetData(), 0, nullptr, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "clEnqueueReadBuffer is fail(%d)", error);
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  return E_TARV_STATUS_SUCCESS;
}

// ---- recording ---------------------------------------------------------------

namespace {

// Relaxed loads suffice, as each switch is read by itself and orders no other data.
bool BitTrue() { return CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed); }
bool ProfileCL() { return CConfig::GetInstance().m_bProfileCL.load(std::memory_order_relaxed); }

// An empty list fits any work dimension, as it is passed on as null.
bool FitsWorkDim(const CWorkSizes& sizes, int list) {
  return sizes.Count(list) == 0 || static_cast<cl_uint>(sizes.Count(list)) == sizes.m_uiWorkDim;
}

// The kernel whose program this thread last asked the driver for, and the
// count of kernel releases then. A kernel's program is fixed for its life,
// and its handle can name another kernel only after a release: while the
// count stands, the same handle has the same program.
struct CLastKernel {
  cl_kernel m_kernel;
  cl_program m_program;
  uint64_t m_uReleases;
};
__thread CLastKernel t_kLastKernel __attribute__((tls_model("initial-exec")));

cl_int ProgramOfKernel(cl_kernel kernel, cl_program& program) {
  const uint64_t releases = KernelReleases();
  CLastKernel& last = t_kLastKernel;
  if (kernel && last.m_kernel == kernel && last.m_uReleases == releases) {
    program = last.m_program;
    return CL_SUCCESS;
  }
  const cl_int error = VQ::clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(program), &program, nullptr);
  if (error == CL_SUCCESS) last = {kernel, program, releases};
  return error;
}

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
  m_kSizes.m_uiWorkDim = work_dim;
  m_kSizes.SetAll({global_work_offset, global_work_size, local_work_size}, static_cast<int>(work_dim));
  if (m_pkExtras) m_pkExtras.reset();
  if (event_wait_list && num_events_in_wait_list)
    CopyList(event_wait_list, num_events_in_wait_list, Extras().m_kEventWaitList);
  m_event = event;
  m_program = nullptr;
  cl_int error = ProgramOfKernel(kernel, m_program);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLEnqueueNDRangeKernel::Record: clGetKernelInfo is fail(%d)", error);
    m_program = nullptr;
  }
  if (BitTrue()) TakeGoldenData(queue, kernel);
  return E_TARV_STATUS_SUCCESS;
}

void CCLEnqueueNDRangeKernel::TakeGoldenData(cl_command_queue queue, cl_kernel kernel) {
  // The queue must be drained first, or the buffers could be read while kernels still write them.
  VQ::clFinish(queue);
  std::vector<cl_mem> memories;
  CContextGlobal::GetInstance().GetKernelMemObjects(kernel, memories);
  for (cl_mem memory : memories) {
    CPointer<CStaticData> data = new CStaticData();
    // A buffer that cannot be read gets no pair, and the recording goes on without it.
    if (SaveMemObjectsData(queue, memory, data) == E_TARV_STATUS_SUCCESS)
      Extras().m_kGoldenData.m_kPairs.push_back(CGoldenPair{memory, data});
  }
}

bool CCLEnqueueNDRangeKernel::LoadCheck() const {
  // Run gives the driver the work dimension and the arrays, and the driver reads that many entries
  // from each one. With dimension 2, lists of 0, 2 and 2 entries pass, while a list of 1 or 3
  // fails.
  return m_kSizes.m_uiWorkDim <= ms_uiMaxWorkDim && FitsWorkDim(m_kSizes, ms_iOffsets) &&
         FitsWorkDim(m_kSizes, ms_iGlobals) && FitsWorkDim(m_kSizes, ms_iLocals);
}

// ---- replay --------------------------------------------------------------------

int CCLEnqueueNDRangeKernel::CheckWorkSizes(const CDeviceLimits& limits) const {
  const uint64_t maxSize = limits.MaxWorkSize();
  const int locals = m_kSizes.Count(ms_iLocals);
  for (int i = 0; i < m_kSizes.Count(ms_iGlobals); ++i) {
    const uint64_t global = m_kSizes.Get(ms_iGlobals, i);
    if (global > maxSize) {
      VQ_LOG(VQ_LOG_ERROR, nullptr,
             "CCLEnqueueNDRangeKernel: global size(%llu) of dimension(%d) is above %llu (%u address bits)",
             static_cast<unsigned long long>(global), i, static_cast<unsigned long long>(maxSize),
             static_cast<unsigned>(limits.m_uiAddressBits));
      return E_TARV_STATUS_OPERATION_FAILED;
    }
    // Without a local size the driver chooses one; a local size of 0 it refuses.
    const uint64_t local = i < locals ? m_kSizes.Get(ms_iLocals, i) : 0;
    if (local == 0) continue;
    const uint64_t groups = global / local + (global % local != 0);
    if (groups > UINT32_MAX) {
      VQ_LOG(VQ_LOG_ERROR, nullptr,
             "CCLEnqueueNDRangeKernel: work-group count(%llu) of dimension(%d) is above %llu (global size %llu, local "
             "size %llu)",
             static_cast<unsigned long long>(groups), i, static_cast<unsigned long long>(UINT32_MAX),
             static_cast<unsigned long long>(global), static_cast<unsigned long long>(local));
      return E_TARV_STATUS_OPERATION_FAILED;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueNDRangeKernel::Profile(CContextLocal* context, cl_kernel kernel, cl_event event) {
  // Here m_program is the recorded handle and program its live counterpart; the job gets both, and
  // likewise for the kernel.
  cl_program program = Required(*context, m_program, "CCLEnqueueNDRangeKernel: program is null");
  if (!program) return E_TARV_STATUS_NO_LIVE_HANDLE;
  // The job takes its own references to the live program, kernel and event.
  CThreadJobQ::GetInstance().EnqueueJob(new CCLProfileKernelJob(m_program, program, m_kernel, kernel, event));
  return E_TARV_STATUS_SUCCESS;
}

int CCLEnqueueNDRangeKernel::CheckGoldenData(CContextLocal* context, cl_command_queue queue) {
  // Waits for the replayed launch, so that its finished output is compared.
  VQ::clFinish(queue);
  for (const CGoldenPair& pair : GetGoldenData()) {
    if (!pair.m_kData) continue;  // its data did not resolve on loading
    CPointer<CStaticData> copy = new CStaticData();
    // A buffer without a live counterpart or one that cannot be read is passed over, not counted
    // as a mismatch.
    if (SaveMemObjectsData(queue, Live(*context, pair.m_mem), copy) != E_TARV_STATUS_SUCCESS) continue;
    // Different sizes end the check before any content is compared; the first pair that differs
    // decides the status.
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
  // Sizes of 32 bits make at most 2^32 - 1 work-groups and fit the addresses
  // of any device of 32 bits or more.
  const CDeviceLimits& limits = context->m_kDeviceLimits;
  if (m_kSizes.Wide() || limits.m_uiAddressBits < 32) {
    const int checked = CheckWorkSizes(limits);
    if (checked != E_TARV_STATUS_SUCCESS) return checked;
  }
  std::vector<cl_event> waits;
  LiveWaitList(*context, EventWaitList(), waits);
  const bool profile = ProfileCL();
  cl_event event = nullptr;
  size_t offsets[CWorkSizes::ms_iMaxCount], globals[CWorkSizes::ms_iMaxCount], locals[CWorkSizes::ms_iMaxCount];
  cl_int status =
      VQ::clEnqueueNDRangeKernel(queue, kernel, m_kSizes.m_uiWorkDim, m_kSizes.Copy(ms_iOffsets, offsets),
                                 m_kSizes.Copy(ms_iGlobals, globals), m_kSizes.Copy(ms_iLocals, locals),
                                 WaitListCount(waits), WaitListPtr(waits), profile || m_event ? &event : nullptr);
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
  Enter(*context, m_event, event);
  if (BitTrue()) return CheckGoldenData(context, queue);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
