/*
 * Records a buffer creation and repeats it on a live context. Record stores the arguments and
 * enters the new handle in the process-wide resource map. Run first finds the live context, then
 * lets the state of the recorded host address choose the path: bound memory goes straight to the
 * driver, while an unbound address leads to memory obtained through the caller's file descriptor
 * callbacks and imported. Both paths end by pairing the recorded handle with the live buffer, so
 * that later commands can find it.
 */
#include "cl/CLCreateBuffer.h"

#include <vector>

#include "ContextGlobal.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateBuffer)

namespace {

// Working memory keeps neither the allocate-host nor the copy-host bit.
constexpr cl_mem_flags kWorkingMemoryDroppedFlags = 0x30;

}  // namespace

int CCLCreateBuffer::Record(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr, cl_mem buffer) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_flags = flags;
  m_size = size;
  m_ptr = host_ptr;
  m_clMem = buffer;
  // The handle is mapped to itself with tag 0. A null handle, as a failed creation returns, is not
  // entered.
  if (buffer) CContextGlobal::GetInstance().UseResMap([&](CResourceMap& map) { VQResMap_Set(map, buffer, buffer, 0); });
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateBuffer::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_context live = Required(*context, m_context, "CCLCreateBuffer: context is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  void* host = nullptr;
  // A bound address that is too short for m_size ends the run here, before the driver could read
  // or write past its end. Only an unbound address goes on to working memory.
  switch (LiveHostExtent(*context, "CCLCreateBuffer", "ptr", m_ptr, m_size, &host)) {
    case EHostExtent::Bound:
      return CreateDirect(*context, live, host);
    case EHostExtent::Short:
      return E_TARV_STATUS_NO_LIVE_ADDRESS;
    case EHostExtent::Unbound:
      break;
  }
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: ptr(%p, nullptr) is null", m_ptr);
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: WORKING_MEMORY");
  const CFunc4Fd& callbacks = context->m_kFunc4Fd;
  // CreateWorkingMemory calls both callbacks without a check of its own, so with either one unset
  // the driver allocates from a null host pointer instead.
  if (!callbacks.alloc_func || !callbacks.free_func) return CreateDirect(*context, live, nullptr);
  return CreateWorkingMemory(*context, live);
}

int CCLCreateBuffer::CreateDirect(CContextLocal& context, cl_context live, void* host) {
  cl_int error = CL_SUCCESS;
  cl_mem buffer = VQ::clCreateBuffer(live, m_flags, m_size, host, &error);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateBuffer: clCreateBuffer is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  Enter(context, m_clMem, buffer, 0);
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: clmem(%p, %p)", static_cast<void*>(m_clMem),
         static_cast<void*>(buffer));
  return E_TARV_STATUS_SUCCESS;
}

// The descriptor from the allocation callback is always handed to the free
// callback before the run returns, also after a failed allocation.
int CCLCreateBuffer::CreateWorkingMemory(CContextLocal& context, cl_context live) {
  const CFunc4Fd& callbacks = context.m_kFunc4Fd;
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: Fd - alloc_func");
  int fd = callbacks.alloc_func(m_size, callbacks.m_pUser);
  int status = E_TARV_STATUS_OPERATION_FAILED;
  if (fd < 0)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateBuffer: alloc fd(%d) is fail", fd);
  else
    status = Import(context, live, fd);
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: Fd - free_func");
  callbacks.free_func(fd, callbacks.m_pUser);
  return status;
}

int CCLCreateBuffer::Import(CContextLocal& context, cl_context live, int fd) {
  const CFunc4Fd& callbacks = context.m_kFunc4Fd;
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: Fd - is_protected_func");
  // Without a protection callback the memory counts as not protected.
  bool isProtected = callbacks.is_protected_func && callbacks.is_protected_func(fd, callbacks.m_pUser);
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: Fd - clImportMemoryARM");
  std::vector<cl_import_properties_arm> properties{CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM};
  if (isProtected) {
    // Properties are key and value pairs closed by one 0. A protected import holds 4 values here
    // and 5 with the terminator, which is why the log adds 1; an unprotected one ends up with 3.
    properties.insert(properties.end(), {CL_IMPORT_TYPE_PROTECTED_ARM, 1});
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: Fd - [SecureMode] add PROTECTED properties, total size %d",
           static_cast<int>(properties.size() + 1));
  }
  properties.push_back(0);
  cl_int error = CL_SUCCESS;
  // With recorded flags 0x21 the import receives 0x01, because the mask clears 0x10 and 0x20. The
  // descriptor is passed by address.
  cl_mem buffer =
      VQ::clImportMemoryARM(live, m_flags & ~kWorkingMemoryDroppedFlags, properties.data(), &fd, m_size, &error);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateBuffer: clImportMemoryARM is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // Tag 1 marks imported memory, where CreateDirect enters 0. The tag read back below serves only
  // the log.
  Enter(context, m_clMem, buffer, 1);
  uint32_t tag = 0;
  Live(context, m_clMem, &tag);
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: fd(%d, %p)", fd, static_cast<void*>(&fd));
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateBuffer: clmem(%p, %p), tag(%u)", static_cast<void*>(m_clMem),
         static_cast<void*>(buffer), tag);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
