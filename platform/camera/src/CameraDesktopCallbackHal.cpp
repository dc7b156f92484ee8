/*
 * Carries onCommand across hardware binder in both directions. The proxy sends the command string
 * and hands the reply string to the caller's callback. The stub reads the command, runs the
 * implementation and writes its answer behind the status that serveCall has already put in the
 * reply.
 */
#include <zevorana/hardware/camera/desktop/1.0/ICameraDesktopCallback.h>

namespace zevorana {
namespace hardware {
namespace camera {
namespace desktop {
namespace V1_0 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::details::readValue;
using ::android::hardware::details::writeValue;

const char* ICameraDesktopCallback::descriptor = "zevorana.hardware.camera.desktop@1.0::ICameraDesktopCallback";

namespace {
const camera_hal::StubRegistration<ICameraDesktopCallback, BnHwCameraDesktopCallback> gStub;
}  // namespace

Return<void> ICameraDesktopCallback::interfaceChain(interfaceChain_cb cb) {
  return camera_hal::reportChain(descriptor, cb);
}

Return<void> ICameraDesktopCallback::interfaceDescriptor(interfaceDescriptor_cb cb) {
  return camera_hal::reportDescriptor(descriptor, cb);
}

Return<void> BpHwCameraDesktopCallback::onCommand(const hidl_string& command, onCommand_cb cb) {
  return camera_hal::remoteCall(
      remote().get(), descriptor, kOnCommand, [&](Parcel& p) { return writeValue(p, command); },
      [&](const Parcel& p) {
        hidl_string reply;
        status_t err = readValue(p, &reply);
        // reply is local to this lambda, so cb must copy whatever it wants to keep.
        if (err == OK) cb(reply);
        return err;
      });
}

BnHwCameraDesktopCallback::BnHwCameraDesktopCallback(const sp<ICameraDesktopCallback>& impl)
    : BnHwBase(impl), mImpl(impl) {}

status_t BnHwCameraDesktopCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
  // Codes other than onCommand, such as the base queries, are left to BnHwBase.
  if (code != ICameraDesktopCallback::kOnCommand) return BnHwBase::onTransact(code, data, reply, flags);
  hidl_string command;
  // The implementation has to answer before it returns: the callback refers to this call's reply
  // parcel, and the proxy expects a string after the status.
  return camera_hal::serveCall(
      data, reply, ICameraDesktopCallback::descriptor, [&](const Parcel& p) { return readValue(p, &command); },
      [&] { return mImpl->onCommand(command, [&](const hidl_string& answer) { writeValue(*reply, answer); }); });
}

}  // namespace V1_0
}  // namespace desktop
}  // namespace camera
}  // namespace hardware
}  // namespace zevorana
