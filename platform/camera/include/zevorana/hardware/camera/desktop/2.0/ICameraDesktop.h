// The camera-desktop service, version 2.0: commands and surfaces per client type.
#pragma once
#include <android/hardware/graphics/bufferqueue/1.0/IGraphicBufferProducer.h>
#include <camera_hal/CallSupport.h>
#include <zevorana/hardware/camera/desktop/1.0/ICameraDesktopCallback.h>

#include <string>

namespace zevorana {
namespace hardware {
namespace camera {
namespace desktop {
namespace V2_0 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using HGraphicBufferProducer = ::android::hardware::graphics::bufferqueue::V1_0::IGraphicBufferProducer;

// Which client of the service a call is about; any 8-bit value may be used.
enum class ClientType : uint8_t {
  PRIMARY = 0,
  SECONDARY = 1,
  COMMAND = 2,
};

struct ICameraDesktop : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;
  enum : uint32_t {
    kRegisterClientCallback = 1,
    kSendClientCommand = 2,
    kSetClientSurface = 3,
    kGetClientSurface = 4,
  };

  // Registers the callback of a client type; null removes it.
  virtual Return<void> registerClientCallback(ClientType type, const sp<V1_0::ICameraDesktopCallback>& callback) = 0;
  using sendClientCommand_cb = std::function<void(const hidl_string& reply)>;
  virtual Return<void> sendClientCommand(ClientType type, const hidl_string& command,
                                         sendClientCommand_cb _hidl_cb) = 0;
  // Hands over the producer of a client type; null clears it.
  virtual Return<void> setClientSurface(ClientType type, const sp<HGraphicBufferProducer>& producer) = 0;
  // The producer of a client type, null when there is none.
  virtual Return<sp<HGraphicBufferProducer>> getClientSurface(ClientType type) = 0;

  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;

  // The running service of that instance, or null; never waits.
  static sp<ICameraDesktop> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
};

class BpHwCameraDesktop : public ::android::hardware::BpInterface<ICameraDesktop> {
 public:
  explicit BpHwCameraDesktop(const sp<::android::hardware::IBinder>& remote) : BpInterface(remote) {}
  Return<void> registerClientCallback(ClientType type, const sp<V1_0::ICameraDesktopCallback>& callback) override;
  Return<void> sendClientCommand(ClientType type, const hidl_string& command, sendClientCommand_cb _hidl_cb) override;
  Return<void> setClientSurface(ClientType type, const sp<HGraphicBufferProducer>& producer) override;
  Return<sp<HGraphicBufferProducer>> getClientSurface(ClientType type) override;
};

class BnHwCameraDesktop : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwCameraDesktop(const sp<ICameraDesktop>& impl);

 protected:
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags) override;

 private:
  sp<ICameraDesktop> mImpl;
};

}  // namespace V2_0
}  // namespace desktop
}  // namespace camera
}  // namespace hardware
}  // namespace zevorana
