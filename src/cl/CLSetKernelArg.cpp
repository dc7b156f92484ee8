#include "cl/CLSetKernelArg.h"

#include "cl/OpenCL.h"

#include <cstring>

#include "Config.h"
#include "ContextGlobal.h"
#include "ScopedTrace.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLSetKernelArg)

namespace {

// The memory object a recorded value names: its handle when it is a memory
// handle's size and was created under recording and is still held, else 0.
cl_mem RecordedMemory(size_t size, const void* value) {
  // The size alone proves nothing: on a 64-bit build a double is as large as a handle, so the map
  // lookup decides. The bytes are copied out because the caller's value need not be aligned for a
  // handle.
  if (size != sizeof(cl_mem)) return nullptr;
  cl_mem handle = nullptr;
  std::memcpy(&handle, value, sizeof(handle));
  if (!handle) return nullptr;
  return CContextGlobal::GetInstance().UseResMap([handle](CResourceMap& map) { return VQResMap_Get(map, handle); });
}

}  // namespace

// The layout is byte count, bytes, then handle, and both parts are written even when empty. Read
// depends on this order and Size has to agree with it.
void FieldCodec<CArgValueField>::Write(CStream& stream, const CArgValueField& field) {
  const CCLSetKernelArg& command = field.m_kCommand;
  StreamWrite(stream, static_cast<int32_t>(command.m_uiValueBytes));
  stream.WriteBytes(command.ValueBytes(), command.m_uiValueBytes);
  StreamWrite(stream, command.GetCLMem());
}

void FieldCodec<CArgValueField>::Read(CStream& stream, CArgValueField& field, CStream::CMemberLink*) {
  CCLSetKernelArg& command = field.m_kCommand;
  command.ClearValue();
  int32_t count = StreamReadCount(stream, 1);
  if (count < 0) return;
  // The bytes and the memory handle after them, where they stand.
  const char* in = stream.ReadInPlace(static_cast<size_t>(count) + sizeof(cl_mem));
  if (!in) return;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
  const cl_mem memory = ScalarAt<cl_mem>(in + count);
  if (count > 0 && memory) return stream.Fail();
  if (count > 0)
    command.SetValueBytes(bytes, static_cast<uint32_t>(count));
  else
    command.m_clMem = memory;
}

bool FieldCodec<CArgValueField>::Take(const char*& at, size_t& room, CArgValueField& field) {
  const int32_t count = ScalarAt<int32_t>(at);
  if (count < 0 || static_cast<size_t>(count) > room) return false;
  const char* bytes = at + CStream::ms_uCountBytes;
  const cl_mem memory = ScalarAt<cl_mem>(bytes + count);
  if (count > 0 && memory) return false;
  CCLSetKernelArg& command = field.m_kCommand;
  command.ClearValue();
  if (count > 0)
    command.SetValueBytes(reinterpret_cast<const unsigned char*>(bytes), static_cast<uint32_t>(count));
  else
    command.m_clMem = memory;
  at += kMinBytes + static_cast<size_t>(count);
  room -= static_cast<size_t>(count);
  return true;
}

int64_t FieldCodec<CArgValueField>::Size(const CArgValueField& field) {
  // The fixed 12 bytes are the 4-byte count and 8 for the handle; a 16-byte value therefore takes
  // 28.
  return 12 + static_cast<int64_t>(field.m_kCommand.m_uiValueBytes);
}

// Short values are copied into the command itself, longer ones into a heap block. Expects a
// cleared value, since m_pValue is overwritten without being freed. A zero count changes nothing.
void CCLSetKernelArg::SetOtherValueBytes(const unsigned char* bytes, uint32_t count) {
  if (!count) return;
  if (count <= ms_uiInlineBytes) {
    std::memcpy(m_aValue, bytes, count);
  } else {
    m_pValue = new unsigned char[count];
    std::memcpy(m_pValue, bytes, count);
  }
  m_uiValueBytes = count;
}

int CCLSetKernelArg::Record(cl_kernel kernel, cl_uint arg_index, size_t arg_size, const void* arg_value) {
  VQ_CL_RECORD_BEGIN();
  m_kernel = kernel;
  m_index = arg_index;
  m_size = arg_size;
  // Needed when a command is recorded again: the paths below set at most one form of the value and
  // never reset the other.
  ClearValue();
  if (!arg_value) return E_TARV_STATUS_SUCCESS;  // local memory, or a null memory object
  if (cl_mem memory = RecordedMemory(arg_size, arg_value)) {
    m_clMem = memory;
    if (CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed))
      CContextGlobal::GetInstance().RecordKernelMemObject(kernel, static_cast<int>(arg_index), memory);
    return E_TARV_STATUS_SUCCESS;
  }
  if (arg_size > UINT32_MAX) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg::Record: size(%zu) is too large", arg_size);
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  SetValueBytes(static_cast<const unsigned char*>(arg_value), static_cast<uint32_t>(arg_size));
  return E_TARV_STATUS_SUCCESS;
}

// Asks the driver whether the argument is declared as a global or constant pointer. A failed query
// counts as no, and ValuePointer then passes the recorded bytes unchanged.
bool CCLSetKernelArg::IsMemoryArgument(cl_kernel live) const {
  cl_kernel_arg_address_qualifier qualifier = 0;
  if (VQ::clGetKernelArgInfo(live, m_index, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(qualifier), &qualifier, nullptr) !=
      CL_SUCCESS)
    return false;
  return qualifier == CL_KERNEL_ARG_ADDRESS_GLOBAL || qualifier == CL_KERNEL_ARG_ADDRESS_CONSTANT;
}

// A null value with a size: a local-memory argument (or a null memory
// object, whose size no device's local memory falls short of).
const void* CCLSetKernelArg::LocalValue(const CContextLocal& context, int& status) const {
  const uint64_t limit = context.m_kDeviceLimits.m_ulLocalMemSize;
  if (m_size <= limit) return nullptr;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: local size(%llu) of index(%d) is above the local memory size(%llu)",
         static_cast<unsigned long long>(m_size), static_cast<int>(m_index), static_cast<unsigned long long>(limit));
  status = E_TARV_STATUS_OPERATION_FAILED;
  return nullptr;
}

const void* CCLSetKernelArg::ValuePointer(CContextLocal* context, cl_kernel live, cl_mem& liveMem, int& status) {
  status = E_TARV_STATUS_SUCCESS;
  const cl_mem memory = GetCLMem();
  const unsigned char* bytes = ValueBytes();
  if (memory) {
    if (m_size != sizeof(cl_mem)) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: size(%d) of a memory argument is not a handle's",
             static_cast<int>(m_size));
      status = E_TARV_STATUS_OPERATION_FAILED;
      return nullptr;
    }
    // A recorded memory object without a live one (not entered, entered as
    // another kind, or imported without its descriptor) is never set as a
    // null memory object: the kernel would run on it.
    liveMem = Required(*context, memory, "CCLSetKernelArg: clMem is null");
    if (!liveMem) status = E_TARV_STATUS_NO_LIVE_HANDLE;
    return liveMem ? &liveMem : nullptr;
  }
  if (!bytes) return LocalValue(*context, status);
  if (m_uiValueBytes != m_size) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: size(%d) differs from the %d bytes recorded",
           static_cast<int>(m_size), static_cast<int>(m_uiValueBytes));
    status = E_TARV_STATUS_OPERATION_FAILED;
    return nullptr;
  }
  if (m_size != sizeof(cl_mem) || !IsMemoryArgument(live)) return bytes;
  // A memory handle kept as bytes (made before the recording began): only a
  // handle of this replay may reach the driver.
  cl_mem recorded = nullptr;
  std::memcpy(&recorded, bytes, sizeof(recorded));
  if (!recorded) return bytes;
  liveMem = Live(*context, recorded);
  if (liveMem) return &liveMem;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: memory argument %p of index(%d) has no live memory object",
         static_cast<void*>(recorded), static_cast<int>(m_index));
  status = E_TARV_STATUS_OPERATION_FAILED;
  return nullptr;
}

int CCLSetKernelArg::Run(VQProgramType, CContextLocal* context) {
  CScopedTrace trace("CCLSetKernelArg");
  VQ_CL_RUN_BEGIN(context);
  cl_kernel live = Required(*context, m_kernel, "CCLSetKernelArg: kernel is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  int checked = E_TARV_STATUS_SUCCESS;
  // Lives in this frame because value may point at it until clSetKernelArg has returned.
  cl_mem liveMem = nullptr;
  const void* value = ValuePointer(context, live, liveMem, checked);
  if (checked != E_TARV_STATUS_SUCCESS) return checked;
  // A null value still goes out with the recorded size, which is how the size of a local-memory
  // argument reaches the driver.
  cl_int status = VQ::clSetKernelArg(live, m_index, static_cast<size_t>(m_size), value);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: clSetKernelArg is fail(%d)", status);
    VQ_LOG(VQ_LOG_DEBUG, nullptr,
           "CCLSetKernelArg: kernel(%p, %p), index(%d), size(%d), m_clMem(%p), m_kBuffer(%p), ptr(%p)",
           static_cast<void*>(m_kernel), static_cast<void*>(live), static_cast<int>(m_index), static_cast<int>(m_size),
           static_cast<void*>(GetCLMem()), static_cast<const void*>(ValueBytes()), value);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
