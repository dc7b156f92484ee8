#include "Command.h"

namespace VQ {
VQ_IMPLEMENT_RTTI(CCommand, CObject)
}  // namespace VQ
