// A recorded clSetKernelArg. A value that names a memory object created
// under recording is kept as that handle, which the replay translates;
// any other value is kept as its bytes.
#pragma once
#include "cl/Layer.h"

#include <cstring>

#include "StreamIO.h"
#include "cl/CLCommand.h"

namespace VQ {

class CCLSetKernelArg;

// The value bytes of an argument as kept: null and 0 when none are.
struct CArgBytes {
  const unsigned char* m_pData;
  size_t m_uSize;
  const unsigned char* data() const { return m_pData; }
  size_t size() const { return m_uSize; }
};

// The saved value of an argument: its byte list (a 32-bit count, then the
// bytes), then its memory handle (8 bytes). In memory the command keeps
// at most one of the two, in the same eight bytes.
struct CArgValueField {
  CCLSetKernelArg& m_kCommand;
};

template <>
struct FieldCodec<CArgValueField> {
  static constexpr size_t kMinBytes = CStream::ms_uCountBytes + StreamWidth<cl_mem>();
  static void Write(CStream& stream, const CArgValueField& field);
  static char* Put(char* out, const CArgValueField& field);
  // A record holding both bytes and a memory handle fails the load.
  static void Read(CStream& stream, CArgValueField& field, CStream::CMemberLink*);
  static bool Take(const char*& at, size_t& room, CArgValueField& field);
  static int64_t Size(const CArgValueField& field);
  static void Dump(CJsonLog&, const char*, const CArgValueField&, Json) {}
};

class CCLSetKernelArg final : public CCLCommand {
  VQ_CL_COMMAND(CCLSetKernelArg)
 public:
  CCLSetKernelArg() = default;
  CCLSetKernelArg(const CCLSetKernelArg& other) : CCLCommand(other) {}
  ~CCLSetKernelArg() override { ClearValue(); }

  int Record(cl_kernel kernel, cl_uint arg_index, size_t arg_size, const void* arg_value);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_kernel GetCLKernel() const { return m_kernel; }
  cl_uint GetIndex() const { return m_index; }
  uint64_t GetSize() const { return m_size; }
  cl_mem GetCLMem() const { return m_uiValueBytes ? nullptr : m_clMem; }
  CArgBytes GetBuffer() const { return {ValueBytes(), m_uiValueBytes}; }

  // Every well-formed record is read where it stands; most hold this many
  // value bytes at most.
  static constexpr size_t ms_uInPlaceAhead = 8;

  template <class A>
  void Fields(A& a) {
    a("m_kernel ", m_kernel, Json::Ptr);
    a("m_index  ", m_index, Json::Int);
    a("m_size   ", m_size, Json::Int);
    CArgValueField value{*this};
    a("m_kBuffer", value, Json::None);
    a.Dump("m_kBuffer", static_cast<const void*>(ValueBytes()), Json::Ptr);
    a.Dump("m_clMem  ", GetCLMem(), Json::Ptr);
  }

 private:
  friend struct FieldCodec<CArgValueField>;
  // Values up to this size are kept inside the command.
  static constexpr uint32_t ms_uiInlineBytes = 8;

  const unsigned char* ValueBytes() const {
    if (!m_uiValueBytes) return nullptr;
    return m_uiValueBytes <= ms_uiInlineBytes ? m_aValue : m_pValue;
  }
  // Keeps count bytes as the value (no memory handle); the usual sizes as
  // one copy of a known width.
  void SetValueBytes(const unsigned char* bytes, uint32_t count) {
    ClearValue();
    if (count == 4) {
      std::memcpy(m_aValue, bytes, 4);
    } else if (count == 8) {
      std::memcpy(m_aValue, bytes, 8);
    } else {
      return SetOtherValueBytes(bytes, count);
    }
    m_uiValueBytes = count;
  }
  void SetOtherValueBytes(const unsigned char* bytes, uint32_t count);
  // Forgets the value bytes and the memory handle.
  void ClearValue() {
    if (m_uiValueBytes > ms_uiInlineBytes) delete[] m_pValue;
    m_uiValueBytes = 0;
    m_clMem = nullptr;
  }

  // The value to hand the driver, or a status through status: 20 for a
  // recorded memory object without a live one, 24 when the value cannot be
  // handed over safely; a live memory object the value stands for is put
  // into liveMem, whose address is then the value.
  const void* ValuePointer(CContextLocal* context, cl_kernel live, cl_mem& liveMem, int& status);
  // The null value of a local-memory argument; 24 through status when its
  // size is above the local memory of the replay's devices.
  const void* LocalValue(const CContextLocal& context, int& status) const;
  // Whether the live kernel reports the argument as global or constant
  // memory; false when the driver does not answer.
  bool IsMemoryArgument(cl_kernel live) const;

  cl_kernel m_kernel = nullptr;
  cl_uint m_index = 0;
  // How many value bytes are kept; 0 when none are (m_clMem may then hold a
  // memory handle).
  uint32_t m_uiValueBytes = 0;
  uint64_t m_size = 0;
  union {
    cl_mem m_clMem = nullptr;   // no value bytes: the memory handle, or 0
    unsigned char m_aValue[8];  // up to ms_uiInlineBytes value bytes
    unsigned char* m_pValue;    // more, on the heap
  };
};

inline char* FieldCodec<CArgValueField>::Put(char* out, const CArgValueField& field) {
  const CCLSetKernelArg& command = field.m_kCommand;
  const uint32_t count = command.m_uiValueBytes;
  out = StreamPut(out, static_cast<int32_t>(count));
  // The usual sizes as one copy of a known width.
  if (count == 4)
    std::memcpy(out, command.m_aValue, 4);
  else if (count == 8)
    std::memcpy(out, command.m_aValue, 8);
  else if (count)
    std::memcpy(out, command.ValueBytes(), count);
  return StreamPut(out + count, command.GetCLMem());
}

}  // namespace VQ
