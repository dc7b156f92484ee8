/*
 * Turns camera-desktop calls into hardware-binder transactions and back, and finds or publishes
 * the service under its descriptor and an instance name. A proxy method packs the client type
 * first and any second argument after it; the stub's onTransact unpacks them in that order before
 * it calls the implementation. Callbacks and producers travel as binder interfaces, so the
 * receiver can call them later. Proxy and stub have to change together whenever a code, an
 * argument or their order changes.
 */
#include <hidl/ServiceManagement.h>
#include <zevorana/hardware/camera/desktop/2.0/ICameraDesktop.h>

namespace zevorana {
namespace hardware {
namespace camera {
namespace desktop {
namespace V2_0 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::readInterface;
using ::android::hardware::writeInterface;
using ::android::hardware::details::readValue;
using ::android::hardware::details::writeValue;
using BpProducer = ::android::hardware::graphics::bufferqueue::V1_0::BpHwGraphicBufferProducer;

const char* ICameraDesktop::descriptor = "zevorana.hardware.camera.desktop@2.0::ICameraDesktop";

namespace {
// The descriptor is initialised from a literal before any constructor runs, so it is already set
// when this object registers under it.
const camera_hal::StubRegistration<ICameraDesktop, BnHwCameraDesktop> gStub;
}  // namespace

Return<void> ICameraDesktop::interfaceChain(interfaceChain_cb cb) { return camera_hal::reportChain(descriptor, cb); }

Return<void> ICameraDesktop::interfaceDescriptor(interfaceDescriptor_cb cb) {
  return camera_hal::reportDescriptor(descriptor, cb);
}

// Looks up the same descriptor and instance name that registerAsService publishes, so client and
// service must agree on serviceName.
sp<ICameraDesktop> ICameraDesktop::tryGetService(const std::string& serviceName, bool /*getStub*/) {
  sp<IBinder> binder = ::android::hardware::details::getRawServiceInternal(descriptor, serviceName, false);
  return ::android::hardware::fromBinder<ICameraDesktop, BpHwCameraDesktop>(binder);
}

status_t ICameraDesktop::registerAsService(const std::string& serviceName) {
  return ::android::hardware::details::registerAsServiceInternal(
      ::android::hardware::details::toBinder(sp<IBase>(this)), descriptor, serviceName);
}

Return<void> BpHwCameraDesktop::registerClientCallback(ClientType type,
                                                       const sp<V1_0::ICameraDesktopCallback>& callback) {
  return camera_hal::remoteCall(
      remote().get(), descriptor, kRegisterClientCallback,
      [&](Parcel& p) {
        status_t err = writeValue(p, type);
        // A failed first write skips the second, and remoteCall then returns the error without
        // sending anything.
        return err == OK ? writeInterface(p, callback) : err;
      },
      camera_hal::readNothing);
}

Return<void> BpHwCameraDesktop::sendClientCommand(ClientType type, const hidl_string& command,
                                                  sendClientCommand_cb cb) {
  return camera_hal::remoteCall(
      remote().get(), descriptor, kSendClientCommand,
      [&](Parcel& p) {
        status_t err = writeValue(p, type);
        return err == OK ? writeValue(p, command) : err;
      },
      [&](const Parcel& p) {
        hidl_string reply;
        status_t err = readValue(p, &reply);
        // Called at most once, and only when the reply string was read completely; on any error
        // the caller sees just the returned status.
        if (err == OK) cb(reply);
        return err;
      });
}

Return<void> BpHwCameraDesktop::setClientSurface(ClientType type, const sp<HGraphicBufferProducer>& producer) {
  return camera_hal::remoteCall(
      remote().get(), descriptor, kSetClientSurface,
      [&](Parcel& p) {
        status_t err = writeValue(p, type);
        return err == OK ? writeInterface(p, producer) : err;
      },
      camera_hal::readNothing);
}

// The result is returned by value, so the lambda fills a local that outlives remoteCall. A
// successful return may still hold null, which means that the client type has no producer; callers
// must check both.
Return<sp<HGraphicBufferProducer>> BpHwCameraDesktop::getClientSurface(ClientType type) {
  sp<HGraphicBufferProducer> producer;
  Return<void> ret = camera_hal::remoteCall(
      remote().get(), descriptor, kGetClientSurface, [&](Parcel& p) { return writeValue(p, type); },
      [&](const Parcel& p) { return readInterface<HGraphicBufferProducer, BpProducer>(p, &producer); });
  if (!ret.isOk()) return ret.getStatus();
  return producer;
}

BnHwCameraDesktop::BnHwCameraDesktop(const sp<ICameraDesktop>& impl) : BnHwBase(impl), mImpl(impl) {}

status_t BnHwCameraDesktop::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
  using CallbackProxy = V1_0::BpHwCameraDesktopCallback;
  const char* const d = ICameraDesktop::descriptor;
  // Only a starting value: serveCall stops when the reader fails, so the implementation never sees
  // a type that was not read from the parcel.
  ClientType type = ClientType::PRIMARY;
  // Every call starts with the type, so the four cases share this reader; those with a second
  // argument continue reading where it stopped.
  auto readType = [&](const Parcel& p) { return readValue(p, &type); };
  switch (code) {
    case ICameraDesktop::kRegisterClientCallback: {
      // Lives outside the lambdas because the reader fills it and the run step passes it on.
      sp<V1_0::ICameraDesktopCallback> callback;
      return camera_hal::serveCall(
          data, reply, d,
          [&](const Parcel& p) {
            status_t err = readType(p);
            return err == OK ? readInterface<V1_0::ICameraDesktopCallback, CallbackProxy>(p, &callback) : err;
          },
          [&] { return mImpl->registerClientCallback(type, callback); });
    }
    case ICameraDesktop::kSendClientCommand: {
      hidl_string command;
      return camera_hal::serveCall(
          data, reply, d,
          [&](const Parcel& p) {
            status_t err = readType(p);
            return err == OK ? readValue(p, &command) : err;
          },
          [&] {
            return mImpl->sendClientCommand(type, command,
                                            [&](const hidl_string& answer) { writeValue(*reply, answer); });
          });
    }
    case ICameraDesktop::kSetClientSurface: {
      sp<HGraphicBufferProducer> producer;
      return camera_hal::serveCall(
          data, reply, d,
          [&](const Parcel& p) {
            status_t err = readType(p);
            return err == OK ? readInterface<HGraphicBufferProducer, BpProducer>(p, &producer) : err;
          },
          [&] { return mImpl->setClientSurface(type, producer); });
    }
    case ICameraDesktop::kGetClientSurface:
      // The return type is spelled out because the two return statements yield different types, a
      // Status and a Return<void>.
      return camera_hal::serveCall(data, reply, d, readType, [&]() -> Return<void> {
        Return<sp<HGraphicBufferProducer>> ret = mImpl->getClientSurface(type);
        // serveCall turns this into FAILED_TRANSACTION, so the implementation's own status is not
        // passed on.
        if (!ret.isOk()) return ret.getStatus();
        // ret is known to be good here, so this writes the producer itself, or a null interface
        // when there is none.
        writeInterface(*reply, ret.withDefault(nullptr));
        return Return<void>();
      });
    default:
      return BnHwBase::onTransact(code, data, reply, flags);
  }
}

}  // namespace V2_0
}  // namespace desktop
}  // namespace camera
}  // namespace hardware
}  // namespace zevorana
