/*
 * Hands thread pool setup and joining to the process state, after refusing a pool of zero threads.
 */
#include <hidl/HidlTransportSupport.h>

#include "ProcessState.h"

namespace android {
namespace hardware {

status_t configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
  if (maxThreads == 0) return BAD_VALUE;
  process::configurePool(maxThreads, callerWillJoin);
  return OK;
}

void joinRpcThreadpool() { process::joinPool(); }

}  // namespace hardware
}  // namespace android
