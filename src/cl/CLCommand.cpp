/*
 * Turns recorded addresses, event lists and queues into their live counterparts, using the maps of
 * the replay context. The commands' Run methods share these helpers.
 */
#include "cl/CLCommand.h"

#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CCLCommand, CCommand)

void CCLCommand::RegisterFactory() { CObject::AddFactory("CCLCommand", &CObject::Factory); }

bool CCLCommand::LiveRange(const CContextLocal& context, const void* recorded, void** live, uint64_t* available) {
  CBufferMap::Address address = 0;
  uint64_t bytes = 0;
  // On a miss neither output is written, so the caller must test the result before using them.
  if (!context.m_kBufMap.Map(BufferAddress(recorded), &address, &bytes)) return false;
  *live = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
  if (available) *available = bytes;
  return true;
}

void CCLCommand::LiveWaitList(const CContextLocal& context, const std::vector<cl_event>& recorded,
                              std::vector<cl_event>& live) {
  live.clear();
  live.reserve(recorded.size());
  for (cl_event event : recorded) live.push_back(Live(context, event));
}

// The text in failed is a format that receives the error code as its one argument; noQueue is
// logged as plain text.
int CCLCommand::RunOnQueue(const CContextLocal& context, cl_command_queue recorded, cl_int (*call)(cl_command_queue),
                           const char* noQueue, const char* failed) {
  cl_command_queue queue = Required(context, recorded, noQueue);
  if (!queue) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_int error = call(queue);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, failed, error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
