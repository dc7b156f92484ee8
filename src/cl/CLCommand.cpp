#include "cl/CLCommand.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CCLCommand, CCommand)

void CCLCommand::RegisterFactory() { CObject::AddFactory("CCLCommand", &CObject::Factory); }

bool CCLCommand::LiveRange(const CContextLocal& context, const void* recorded, void** live, uint64_t* available) {
  CBufferMap::Address address = 0;
  uint64_t bytes = 0;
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

}  // namespace VQ
