// Callback through which the camera-desktop service sends commands to a client.
#pragma once
#include <camera_hal/CallSupport.h>

namespace zevorana {
namespace hardware {
namespace camera {
namespace desktop {
namespace V1_0 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

struct ICameraDesktopCallback : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;
  enum : uint32_t { kOnCommand = 1 };

  using onCommand_cb = std::function<void(const hidl_string& reply)>;
  // A command from the service; the client answers through the callback.
  virtual Return<void> onCommand(const hidl_string& command, onCommand_cb _hidl_cb) = 0;

  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
};

class BpHwCameraDesktopCallback : public ::android::hardware::BpInterface<ICameraDesktopCallback> {
 public:
  explicit BpHwCameraDesktopCallback(const sp<::android::hardware::IBinder>& remote) : BpInterface(remote) {}
  Return<void> onCommand(const hidl_string& command, onCommand_cb _hidl_cb) override;
};

class BnHwCameraDesktopCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwCameraDesktopCallback(const sp<ICameraDesktopCallback>& impl);

 protected:
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags) override;

 private:
  sp<ICameraDesktopCallback> mImpl;
};

}  // namespace V1_0
}  // namespace desktop
}  // namespace camera
}  // namespace hardware
}  // namespace zevorana
