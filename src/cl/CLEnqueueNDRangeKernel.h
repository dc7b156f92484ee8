// A recorded clEnqueueNDRangeKernel, where the kernel profiling and the
// bit-true check meet: recorded with the bit-true switch on, it keeps the
// content of every memory argument of the kernel after the launch as golden
// data; replayed with it on, it compares the same memory with them.
#pragma once
#include "cl/Layer.h"

#include <cstdint>
#include <cstring>
#include <memory>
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
  static char* Put(char* out, const CGoldenList& list) {
    out = StreamPut(out, static_cast<int32_t>(list.m_kPairs.size()));
    for (const CGoldenPair& pair : list.m_kPairs) out = StreamPut(StreamPut(out, pair.m_mem), pair.m_kData);
    return out;
  }
  static void Read(CStream& stream, CGoldenList& list, CStream::CMemberLink* link);
  static int64_t Size(const CGoldenList& list) { return 4 + 16 * static_cast<int64_t>(list.m_kPairs.size()); }
  static void Link(CStream& stream, CGoldenList& list, CStream::CMemberLink* link);
  static void Register(CStream& stream, const CGoldenList& list);
  static void Dump(CJsonLog&, const char*, const CGoldenList&, Json) {}
};

// The work dimension and the three size lists of a launch (offsets, global
// and local sizes), each list empty or as long as the work dimension, kept
// in one store: inside the command while every value fits in 32 bits and
// they are six at most, else on the heap.
class CWorkSizes {
 public:
  static constexpr int ms_iLists = 3;
  static constexpr int ms_iMaxCount = 3;  // entries of one list

  CWorkSizes() = default;
  CWorkSizes(const CWorkSizes&) = delete;
  CWorkSizes& operator=(const CWorkSizes&) = delete;
  ~CWorkSizes() { Clear(); }

  int Count(int list) const { return m_aCount[list]; }
  // Whether some value is above 32 bits or more than six are kept.
  bool Wide() const { return m_bWide; }
  size_t Get(int list, int index) const {
    const int at = Start(list) + index;
    return m_bWide ? static_cast<size_t>(m_pWide[at]) : m_aNarrow[at];
  }
  // All three lists at once; a null list gives an empty one.
  void SetAll(const size_t* const (&lists)[ms_iLists], int count);
  // One list, the others kept; false (nothing changed) for a count above 3.
  bool Set(int list, const size_t* values, int count);
  // The list in values (room for 3), or null when it is empty.
  const size_t* Copy(int list, size_t* values) const;
  // The list as the record stream keeps it (a 32-bit count, then 8 bytes a
  // value) at out; the end written.
  char* Put(int list, char* out) const {
    const int32_t count = m_aCount[list];
    std::memcpy(out, &count, 4);
    out += 4;
    const int start = Start(list);
    for (int i = 0; i < count; ++i) {
      const uint64_t value = m_bWide ? m_pWide[start + i] : m_aNarrow[start + i];
      std::memcpy(out + 8 * i, &value, 8);
    }
    return out + 8 * count;
  }
  void Clear();

  static constexpr int ms_iNarrowValues = 6;
  // Sets the lists in order, as a load reads them, from count values of 8
  // bytes each at values (the first list clears the others): false,
  // leaving the lists empty, when the values do not all fit inside the
  // command.
  bool SetNarrow(int list, const char* values, int count) {
    if (list == 0) Clear();
    const int start = Start(list);
    uint64_t high = 0;  // every value's bits
    if (!m_bWide && start + count <= ms_iNarrowValues) {
      for (int i = 0; i < count; ++i) {
        uint64_t value;
        std::memcpy(&value, values + 8 * i, 8);
        high |= value;
        m_aNarrow[start + i] = static_cast<uint32_t>(value);
      }
      if (high <= UINT32_MAX) {
        m_aCount[list] = static_cast<uint8_t>(count);
        return true;
      }
    }
    Clear();
    return false;
  }

 private:
  int Start(int list) const {
    int start = 0;
    for (int k = 0; k < list; ++k) start += m_aCount[k];
    return start;
  }
  // Puts the list after the lists before it while the store is narrow, no
  // later list holds values and the values fit; false (nothing changed)
  // otherwise.
  bool AppendNarrow(int list, const size_t* values, int count);
  // Keeps counts[k] values of values[k] for each list.
  void Store(const size_t* const (&values)[ms_iLists], const int (&counts)[ms_iLists]);

  union {
    uint32_t m_aNarrow[ms_iNarrowValues];
    uint64_t* m_pWide;  // ms_iLists * ms_iMaxCount values
  };
  uint8_t m_aCount[ms_iLists] = {};
  bool m_bWide = false;

 public:
  // Here, where it packs beside the counts.
  cl_uint m_uiWorkDim = 0;
};

// One of the size lists as the record stream keeps it: a 32-bit count, then
// the values of 8 bytes; dumped as an array of "%zu".
struct CWorkSizeField {
  CWorkSizes& m_kSizes;
  int m_iList;
};

template <>
struct FieldCodec<CWorkSizeField> {
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const CWorkSizeField& field);
  static char* Put(char* out, const CWorkSizeField& field) { return field.m_kSizes.Put(field.m_iList, out); }
  // A list of more than three entries fails the load.
  static void Read(CStream& stream, CWorkSizeField& field, CStream::CMemberLink*);
  // Lists whose values fit inside the command.
  static bool Take(const char*& at, size_t& room, CWorkSizeField& field) {
    const int32_t count = ScalarAt<int32_t>(at);
    if (count < 0 || count > CWorkSizes::ms_iMaxCount || 8 * static_cast<size_t>(count) > room) return false;
    if (!field.m_kSizes.SetNarrow(field.m_iList, at + CStream::ms_uCountBytes, count)) return false;
    at += kMinBytes + 8 * static_cast<size_t>(count);
    room -= 8 * static_cast<size_t>(count);
    return true;
  }
  static int64_t Size(const CWorkSizeField& field) { return 4 + 8 * field.m_kSizes.Count(field.m_iList); }
  static void Dump(CJsonLog& log, const char* key, const CWorkSizeField& field, Json format);
};

// What few launches have: a wait list and golden data, kept apart so that a
// launch without them carries one pointer for both.
struct CLaunchExtras {
  std::vector<cl_event> m_kEventWaitList;
  CGoldenList m_kGoldenData;
};

// The wait list and the golden data of a launch as the record stream keeps
// them (the codecs of a list of events and of CGoldenList).
struct CWaitListField {
  std::unique_ptr<CLaunchExtras>& m_pkExtras;
};
struct CGoldenField {
  std::unique_ptr<CLaunchExtras>& m_pkExtras;
};

// The save side of a list kept in a launch's extras: a launch without
// extras writes an empty list.
template <class Field, class T, T CLaunchExtras::*Member>
struct CExtrasListCodec {
  using List = FieldCodec<T>;
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const Field& field) {
    if (!field.m_pkExtras) return StreamWrite(stream, int32_t{0});
    List::Write(stream, (*field.m_pkExtras).*Member);
  }
  static char* Put(char* out, const Field& field) {
    if (!field.m_pkExtras) return StreamPut(out, int32_t{0});
    return List::Put(out, (*field.m_pkExtras).*Member);
  }
  static int64_t Size(const Field& field) { return field.m_pkExtras ? List::Size((*field.m_pkExtras).*Member) : 4; }
  // An empty list.
  static bool Take(const char*& at, size_t&, Field&) {
    if (ScalarAt<int32_t>(at) != 0) return false;
    at += kMinBytes;
    return true;
  }
};

template <>
struct FieldCodec<CWaitListField>
    : CExtrasListCodec<CWaitListField, std::vector<cl_event>, &CLaunchExtras::m_kEventWaitList> {
  static void Read(CStream& stream, CWaitListField& field, CStream::CMemberLink* link);
  static void Dump(CJsonLog& log, const char* key, const CWaitListField& field, Json format);
};

template <>
struct FieldCodec<CGoldenField> : CExtrasListCodec<CGoldenField, CGoldenList, &CLaunchExtras::m_kGoldenData> {
  static void Read(CStream& stream, CGoldenField& field, CStream::CMemberLink* link);
  static void Link(CStream& stream, CGoldenField& field, CStream::CMemberLink* link);
  static void Register(CStream& stream, const CGoldenField& field) {
    if (field.m_pkExtras) List::Register(stream, field.m_pkExtras->m_kGoldenData);
  }
  static void Dump(CJsonLog&, const char*, const CGoldenField&, Json) {}
};

class CCLEnqueueNDRangeKernel final : public CCLCommand {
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
  cl_uint GetWorkDim() const { return m_kSizes.m_uiWorkDim; }
  cl_event GetCLEvent() const { return m_event; }
  const std::vector<CGoldenPair>& GetGoldenData() const;

  template <class A>
  void Fields(A& a) {
    a("m_cmdQueue         ", m_cmdQueue, Json::Ptr);
    a("m_program          ", m_program, Json::Ptr);
    a("m_kernel           ", m_kernel, Json::Ptr);
    a("m_uiWorkDim        ", m_kSizes.m_uiWorkDim, Json::Uint);
    CWorkSizeField offsets{m_kSizes, ms_iOffsets}, globals{m_kSizes, ms_iGlobals}, locals{m_kSizes, ms_iLocals};
    a("m_kGlobalWorkOffset", offsets, Json::Zu);
    a("m_kGlobalWorkSize  ", globals, Json::Zu);
    a("m_kLocalWorkSize   ", locals, Json::Zu);
    CWaitListField waits{m_pkExtras};
    a("m_kEventWaitList   ", waits, Json::Ptr);
    a("m_event            ", m_event, Json::Ptr);
    CGoldenField golden{m_pkExtras};
    a("m_kGoldenData", golden, Json::None);
  }

  // A load whose size lists do not fit the work dimension fails.
  bool LoadCheck() const;
  // The launch most records hold is read where it stands: no wait list, no
  // golden data, size lists of values within 32 bits, six at most in all.
  static constexpr size_t ms_uInPlaceAhead = 8 * CWorkSizes::ms_iNarrowValues;

 private:
  void TakeGoldenData(cl_command_queue queue, cl_kernel kernel);
  // The bit-true check of a replay: 0, 29, 30 or the comparison's status.
  int CheckGoldenData(CContextLocal* context, cl_command_queue queue);
  // 24 with a message for work the device cannot count: a global size
  // beyond its addresses, or more than 2^32 - 1 work-groups in a dimension.
  int CheckWorkSizes(const CDeviceLimits& limits) const;
  // Hands the launch's event to a timing job; 20 when the program has no
  // live counterpart.
  int Profile(CContextLocal* context, cl_kernel kernel, cl_event event);

  // The lists of m_kSizes.
  static constexpr int ms_iOffsets = 0;
  static constexpr int ms_iGlobals = 1;
  static constexpr int ms_iLocals = 2;

  CLaunchExtras& Extras();
  const std::vector<cl_event>& EventWaitList() const;

  // Members in an order that packs them; Fields gives the saved order.
  cl_command_queue m_cmdQueue = nullptr;
  cl_program m_program = nullptr;
  cl_kernel m_kernel = nullptr;
  cl_event m_event = nullptr;
  CWorkSizes m_kSizes;  // with the work dimension
  // The wait list and the golden data; null while both are empty.
  std::unique_ptr<CLaunchExtras> m_pkExtras;
};

}  // namespace VQ
