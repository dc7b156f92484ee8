// The base interface every hardware-binder interface extends, with its proxy
// and stub halves (BpHwBase side in BpInterface, BnHwBase).
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <utils/RefBase.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

struct IBase : virtual public ::android::RefBase {
  static const char* descriptor;  // "android.hidl.base@1.0::IBase"

  // Transaction codes of the base methods (above every interface's own codes).
  enum : uint32_t {
    kInterfaceChain = 0x0f000001,
    kInterfaceDescriptor = 0x0f000002,
    kGetHashChain = 0x0f000003,
    kPing = 0x0f000004,
    kSetHALInstrumentation = 0x0f000005,
  };

  using interfaceChain_cb = std::function<void(const hidl_vec<hidl_string>& descriptors)>;
  using interfaceDescriptor_cb = std::function<void(const hidl_string& descriptor)>;
  using getHashChain_cb = std::function<void(const hidl_vec<hidl_array<uint8_t, 32>>& hashchain)>;

  virtual bool isRemote() const { return false; }
  virtual Return<void> interfaceChain(interfaceChain_cb _hidl_cb);
  virtual Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);
  virtual Return<void> getHashChain(getHashChain_cb _hidl_cb);
  virtual Return<void> setHALInstrumentation();
  // Local objects never die: linking answers true and nothing is ever told.
  virtual Return<bool> linkToDeath(const ::android::sp<hidl_death_recipient>& recipient, uint64_t cookie);
  virtual Return<void> ping();
  virtual Return<bool> unlinkToDeath(const ::android::sp<hidl_death_recipient>& recipient);

  static Return<::android::sp<IBase>> castFrom(const ::android::sp<IBase>& parent, bool emitError = false);

  // The 32-byte hash this layer publishes for the base interface.
  static const hidl_array<uint8_t, 32>& hash();
};

// Serves the base methods of a local implementation; an interface's stub
// derives from it and hands unknown codes down to BnHwBase::onTransact.
class BnHwBase : public ::android::hardware::BHwBinder {
 public:
  explicit BnHwBase(const ::android::sp<IBase>& impl) : _hidl_mImpl(impl) {}
  ::android::sp<IBase> getImpl() const { return _hidl_mImpl; }

 protected:
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags) override;

 private:
  ::android::sp<IBase> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
