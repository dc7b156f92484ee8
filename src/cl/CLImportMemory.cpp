#include "cl/CLImportMemory.h"

#include <vector>

#include "ContextGlobal.h"
#include "cl/CLMemoryReplay.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLImportMemory)

namespace {

// Scans at most count values; a key that is not positive ends the list.
bool NamesDmaBuf(const cl_import_properties_arm* properties, size_t count) {
  // Keys sit at even positions with their value behind them, and i + 1 < count keeps that value
  // inside the list. For {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0} the first pair
  // matches; with another type the key 0 at index 2 ends the scan.
  for (size_t i = 0; properties && i + 1 < count && properties[i] > 0; i += 2)
    if (properties[i] == CL_IMPORT_TYPE_ARM && properties[i + 1] == CL_IMPORT_TYPE_DMA_BUF_ARM) return true;
  return false;
}

// Reads 0 past the end, so the log in Run can print the first pair of an empty list.
cl_import_properties_arm ValueAt(const std::vector<cl_import_properties_arm>& list, size_t index) {
  return index < list.size() ? list[index] : 0;
}

}  // namespace

bool CCLImportMemory::IsImportDMA(const cl_import_properties_arm* properties) {
  // The length of a caller's list is unknown here, so only its terminator stops the scan.
  return NamesDmaBuf(properties, SIZE_MAX);
}

int CCLImportMemory::Record(cl_context context, cl_mem_flags flags, const cl_import_properties_arm* properties,
                            void* memory, size_t size, cl_mem mem) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_flags = flags;
  CopyPropertyList(properties, m_kProperties);
  m_memory = memory;
  m_size = size;
  m_clMem = mem;
  // While recording, the handle stands for itself with tag 0; the external tag is set on replay.
  if (mem) CContextGlobal::GetInstance().UseResMap([&](CResourceMap& map) { VQResMap_Set(map, mem, mem, 0); });
  return E_TARV_STATUS_SUCCESS;
}

int CCLImportMemory::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_context live = Required(*context, m_context, "CCLImportMemory: context is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  VQ_LOG(VQ_LOG_INFO, nullptr,
         "CCLImportMemory:     \n             \t context         (%p, %p)     \n             \t flags           "
         "(0x%jx)      \n             \t properties type (%x, %x)     \n             \t properties size (%d)      "
         "   \n             \t memory          (%p)         \n             \t size            (%zu)        \n    "
         "         \t clMem           (%p)         \n",
         static_cast<void*>(m_context), static_cast<void*>(live), static_cast<uintmax_t>(m_flags),
         static_cast<unsigned>(ValueAt(m_kProperties, 0)), static_cast<unsigned>(ValueAt(m_kProperties, 1)),
         GetPropertyCount(), m_memory, m_size, static_cast<void*>(m_clMem));
  cl_mem mem = nullptr;
  cl_int error = CL_SUCCESS;
  int status = NamesDmaBuf(m_kProperties.data(), m_kProperties.size()) ? ImportDmaBuf(*context, live, mem, error)
                                                                       : ImportHostMemory(*context, live, mem, error);
  if (status != E_TARV_STATUS_SUCCESS) return status;
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLImportMemory: clImportMemoryARM is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // Imported memory is external: an entry without a live object (descriptor
  // not bound) too.
  Enter(*context, m_clMem, mem, ms_uiExternalMemoryTag);
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLImportMemory: clmem(%p, %p)", static_cast<void*>(m_clMem), static_cast<void*>(mem));
  return E_TARV_STATUS_SUCCESS;
}

// The recorded memory argument is the address of the descriptor variable,
// which the data-binding command entered with the bound descriptor's
// address and its protected flag as tag.
int CCLImportMemory::ImportDmaBuf(CContextLocal& context, cl_context live, cl_mem& mem, cl_int& error) {
  uint32_t tag = 0;
  int* fdPtr = Live(context, static_cast<int*>(m_memory), &tag);
  // The descriptor is read at each run, and -1 stands for a variable that is not bound.
  int fd = fdPtr ? *fdPtr : -1;
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLImportMemory: fd(%p, %d), tag(%d)", static_cast<void*>(fdPtr), fd,
         static_cast<int>(tag));
  if (!fdPtr || fd < 0) {
    VQ_LOG(VQ_LOG_WARNING, nullptr, "CCLImportMemory: fd(%p, %d) is null", static_cast<void*>(fdPtr), fd);
    // Success with mem still null and error untouched, so Run goes on to enter the object without
    // a live counterpart.
    return E_TARV_STATUS_SUCCESS;
  }
  // Works on a copy, so the recorded list stays as it was and a second run does not add the
  // protected pair twice.
  std::vector<cl_import_properties_arm> properties = m_kProperties;
  if (tag & 1) {
    // The terminator has to go first, or the driver would stop before the new pair. A list of 3
    // values, one pair and its 0, becomes 5: the pair, the protected pair and a new 0. The list
    // cannot be empty here, since a dma-buf pair was found in it.
    properties.pop_back();
    properties.insert(properties.end(), {CL_IMPORT_TYPE_PROTECTED_ARM, 1, 0});
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLImportMemory: Fd - [SecureMode] add PROTECTED properties, total size %d",
           static_cast<int>(properties.size()));
  }
  // For a dma-buf the extension takes the address of the descriptor, not its value.
  mem = VQ::clImportMemoryARM(live, m_flags, properties.data(), fdPtr, m_size, &error);
  return E_TARV_STATUS_SUCCESS;
}

// Host memory comes from the bound host ranges (never from the handle map,
// whose entries are handles and descriptor variables), and must hold the
// whole import.
int CCLImportMemory::ImportHostMemory(CContextLocal& context, cl_context live, cl_mem& mem, cl_int& error) {
  void* host = nullptr;
  // A short range has already been logged by LiveHostExtent, an unbound start has not, so only the
  // latter is logged here.
  switch (LiveHostExtent(context, "CCLImportMemory", "ptr", m_memory, m_size, &host)) {
    case EHostExtent::Unbound:
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLImportMemory: ptr is null");
      return E_TARV_STATUS_NO_LIVE_HANDLE;
    case EHostExtent::Short:
      return E_TARV_STATUS_NO_LIVE_ADDRESS;
    case EHostExtent::Bound:
      break;
  }
  // An empty list goes to the driver as null, because data() of an empty vector need not point to
  // a terminator.
  mem = VQ::clImportMemoryARM(live, m_flags, m_kProperties.empty() ? nullptr : m_kProperties.data(), host, m_size,
                              &error);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
