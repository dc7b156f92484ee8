// Two small interfaces written by hand over the binder layer, for its tests:
// ITestPeer (served by the hidl_test_peer program) and ITestCallback (served
// by the test process and called back from the peer).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Status.h>

namespace layertest {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;

struct ITestCallback : public IBase {
  static const char* descriptor;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override;
  Return<void> interfaceChain(interfaceChain_cb cb) override;
  virtual Return<void> onEvent(const hidl_string& text) = 0;
};

struct ITestPeer : public IBase {
  static const char* descriptor;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override;
  Return<void> interfaceChain(interfaceChain_cb cb) override;
  using echo_cb = std::function<void(const hidl_string& text)>;
  virtual Return<void> echo(const hidl_string& text, echo_cb cb) = 0;
  // The peer keeps the callback and calls onEvent on it from a thread of its own.
  virtual Return<void> setCallback(const sp<ITestCallback>& callback) = 0;
  virtual Return<int32_t> getPid() = 0;

  static sp<ITestPeer> getService(const std::string& instance);
  static sp<ITestPeer> tryGetService(const std::string& instance);
  ::android::status_t registerAsService(const std::string& instance);
};

}  // namespace layertest
