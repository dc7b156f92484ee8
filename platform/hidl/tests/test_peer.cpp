// hidl_test_peer INSTANCE: serves ITestPeer under INSTANCE until killed.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include <hidl/HidlTransportSupport.h>

#include "TestInterfaces.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using layertest::ITestCallback;

struct Peer : public layertest::ITestPeer {
  Return<void> echo(const hidl_string& text, echo_cb cb) override {
    cb(std::string("echo:") + text.c_str());
    return Void();
  }
  // The lambda holds its own copy of the strong reference, which keeps the callback alive after
  // this call has returned.
  Return<void> setCallback(const sp<ITestCallback>& callback) override {
    // Calls back later, from a thread of this process, as a service would.
    std::thread([callback] { callback->onEvent("event from " + std::to_string(::getpid())); }).detach();
    return Void();
  }
  Return<int32_t> getPid() override { return ::getpid(); }
};

}  // namespace

int main(int argc, char** argv) {
  // The exit status tells a wrong argument count (2) from a failed registration (1).
  if (argc != 2) return 2;
  sp<layertest::ITestPeer> peer = new Peer();
  ::android::hardware::configureRpcThreadpool(1, true);
  // Calls may arrive as soon as the name is registered, so the thread pool is configured before
  // this.
  if (peer->registerAsService(argv[1]) != ::android::OK) {
    std::fprintf(stderr, "register failed\n");
    return 1;
  }
  ::android::hardware::joinRpcThreadpool();
  return 0;
}
