/*
 * Answers the methods of the base interface, both with default implementations and for calls that
 * arrive as parcels. BnHwBase::onTransact checks the code and the interface token, calls the
 * implementation in _hidl_mImpl and writes a status followed by any results into the reply.
 * Methods with results hand them to a callback, and during a transaction that callback does the
 * writing.
 */
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

const char* IBase::descriptor = "android.hidl.base@1.0::IBase";

const hidl_array<uint8_t, 32>& IBase::hash() {
  // This layer's own value for the base interface: SHA-256 of its descriptor.
  static const uint8_t kHash[32] = {0x98, 0x41, 0xc0, 0xe5, 0x0d, 0xc7, 0x48, 0x0b, 0x8a, 0xf8, 0x9d,
                                    0xde, 0x3e, 0xcc, 0x65, 0xdb, 0xd3, 0x88, 0xb2, 0x06, 0x5c, 0xe2,
                                    0x40, 0xe4, 0x30, 0xdb, 0x0a, 0x9d, 0xb8, 0xe7, 0x53, 0xe3};
  // Built once on first use and kept until the process exits, so the returned reference stays
  // valid between calls.
  static const hidl_array<uint8_t, 32> value(kHash);
  return value;
}

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({descriptor});
  return Void();
}

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(descriptor);
  return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
  // The single entry matches the single name given by interfaceChain, position for position.
  _hidl_cb({hash()});
  return Void();
}

Return<void> IBase::setHALInstrumentation() { return Void(); }

Return<bool> IBase::linkToDeath(const ::android::sp<hidl_death_recipient>&, uint64_t) { return true; }

Return<void> IBase::ping() { return Void(); }

Return<bool> IBase::unlinkToDeath(const ::android::sp<hidl_death_recipient>&) { return true; }

// The argument already has the wanted type, so it comes back unchanged, null included, and the
// flag plays no part.
Return<::android::sp<IBase>> IBase::castFrom(const ::android::sp<IBase>& parent, bool) { return parent; }

namespace {

// Writes the OK status and, through write, the results of a base method.
template <typename Fn>
::android::status_t replyWith(Parcel* reply, Fn write) {
  ::android::hardware::writeToParcel(Status::ok(), reply);
  // Results follow the status, so a reader has to take the status off first. What write returns
  // becomes the outcome of the reply.
  return write();
}

}  // namespace

::android::status_t BnHwBase::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t) {
  // Codes outside this range are turned away before anything is read from data.
  if (code < IBase::kInterfaceChain || code > IBase::kSetHALInstrumentation) return ::android::UNKNOWN_TRANSACTION;
  // Checking the token also moves the read position of data past it.
  if (!data.enforceInterface(IBase::descriptor)) return ::android::BAD_TYPE;
  ::android::status_t err = ::android::OK;
  Return<void> ret = Void();
  switch (code) {
    case IBase::kInterfaceChain:
      ret = _hidl_mImpl->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
        // err and reply are captured by reference, so the callback has to run before
        // interfaceChain returns.
        err = replyWith(reply, [&] { return details::writeValue(*reply, chain); });
      });
      break;
    case IBase::kInterfaceDescriptor:
      ret = _hidl_mImpl->interfaceDescriptor(
          [&](const hidl_string& d) { err = replyWith(reply, [&] { return details::writeValue(*reply, d); }); });
      break;
    case IBase::kGetHashChain:
      ret = _hidl_mImpl->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& chain) {
        err = replyWith(reply, [&] { return details::writeValue(*reply, chain); });
      });
      break;
    case IBase::kPing:
      ret = _hidl_mImpl->ping();
      err = replyWith(reply, [] { return ::android::OK; });
      break;
    case IBase::kSetHALInstrumentation:
      ret = _hidl_mImpl->setHALInstrumentation();
      err = replyWith(reply, [] { return ::android::OK; });
      break;
  }
  // A failed call to the implementation outweighs err: even with a reply written, the caller gets
  // UNKNOWN_ERROR.
  return ret.isOk() ? err : ::android::UNKNOWN_ERROR;
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
