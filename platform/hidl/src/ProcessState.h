// Per-process state of the binder layer: the endpoint that serves this
// process's local objects, its binder threads, the proxy cache and the
// death watch.
#pragma once
#include <cstdint>
#include <string>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {
namespace process {

// Makes a local object reachable from other processes; gives the endpoint
// address of this process and the object's id there (always the same id for
// the same object). Empty address when the endpoint cannot be started.
std::string exportLocal(const sp<BHwBinder>& binder, uint64_t* id);
// The object behind an address and id: a local object of this process, or a
// (shared) proxy.
sp<IBinder> resolve(const std::string& address, uint64_t id);
// This process's endpoint address, empty before anything was exported.
std::string selfAddress();

void configurePool(size_t maxThreads, bool callerWillJoin);
void joinPool();

// Watches a WATCH connection; when it ends the proxy is told it died.
void watchDeath(int fd, const wp<BpHwBinder>& proxy);
void unwatchDeath(int fd);

}  // namespace process
}  // namespace hardware
}  // namespace android
