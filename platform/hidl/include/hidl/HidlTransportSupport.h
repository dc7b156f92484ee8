// Thread pool of the process's binder threads, which serve incoming calls.
#pragma once
#include <cstddef>

#include <utils/Errors.h>

namespace android {
namespace hardware {

// At most maxThreads binder threads serve calls; with callerWillJoin one of
// them is the thread that later calls joinRpcThreadpool. Without a call to
// this the process gets one binder thread when it first exports an object.
status_t configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
// Serves incoming calls on the calling thread; does not return.
void joinRpcThreadpool();

}  // namespace hardware
}  // namespace android
