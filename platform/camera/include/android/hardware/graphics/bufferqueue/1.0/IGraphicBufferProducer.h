// Hardware-binder buffer producer (the part of it this system uses).
#pragma once
#include <camera_hal/CallSupport.h>

namespace android {
namespace hardware {
namespace graphics {
namespace bufferqueue {
namespace V1_0 {

struct IGraphicBufferProducer : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;
  // Transaction codes that select the method in a binder call; both processes must agree on them,
  // so renumbering breaks peers built with the old values.
  enum : uint32_t { kQuery = 1, kGetConsumerName = 2 };

  using query_cb = std::function<void(int32_t result, int32_t value)>;
  // Same queries as a native window.
  virtual Return<void> query(int32_t what, query_cb _hidl_cb) = 0;
  using getConsumerName_cb = std::function<void(const hidl_string& name)>;
  // The name arrives through the callback, while Return<void> carries only the call's status.
  virtual Return<void> getConsumerName(getConsumerName_cb _hidl_cb) = 0;

  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
};

// Client side: derives from the interface through BpInterface, so callers can use a remote
// producer like a local one.
class BpHwGraphicBufferProducer : public BpInterface<IGraphicBufferProducer> {
 public:
  explicit BpHwGraphicBufferProducer(const sp<IBinder>& remote) : BpInterface(remote) {}
  Return<void> query(int32_t what, query_cb _hidl_cb) override;
  Return<void> getConsumerName(getConsumerName_cb _hidl_cb) override;
};

// Server side: holds an implementation instead of deriving from IGraphicBufferProducer, and the
// strong pointer mImpl keeps that object alive as long as this one.
class BnHwGraphicBufferProducer : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwGraphicBufferProducer(const sp<IGraphicBufferProducer>& impl);

 protected:
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override;

 private:
  sp<IGraphicBufferProducer> mImpl;
};

}  // namespace V1_0
}  // namespace bufferqueue
}  // namespace graphics
}  // namespace hardware
}  // namespace android
