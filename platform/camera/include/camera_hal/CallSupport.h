// Pieces shared by the hand-written proxies and stubs of the camera-desktop
// and buffer-producer interfaces.
#pragma once
#include <cstdint>
#include <initializer_list>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Parcel.h>

namespace camera_hal {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hidl::base::V1_0::IBase;

// Local answers of the base queries for an interface whose chain starts at
// `descriptor` and ends at IBase.
Return<void> reportChain(const char* descriptor, IBase::interfaceChain_cb cb);
Return<void> reportDescriptor(const char* descriptor, IBase::interfaceDescriptor_cb cb);

// Sends one call: the interface token, then what writeIn writes; on success
// readOut reads the outputs that follow the reply's status.
template <typename WriteIn, typename ReadOut>
Return<void> remoteCall(IBinder* remote, const char* descriptor, uint32_t code, WriteIn writeIn, ReadOut readOut) {
  Parcel data;
  Parcel reply;
  status_t err = data.writeInterfaceToken(descriptor);
  if (err == OK) err = writeIn(data);
  if (err == OK) err = remote->transact(code, data, &reply);
  Status status;
  if (err == OK) err = ::android::hardware::readFromParcel(&status, reply);
  if (err != OK) return Status::fromStatusT(err);
  if (!status.isOk()) return status;
  err = readOut(reply);
  if (err != OK) return Status::fromStatusT(err);
  return Return<void>();
}

// Serves one call after the token check: readIn reads the arguments, then the
// success status is written and run calls the implementation, whose result
// callback writes the outputs.
template <typename ReadIn, typename Run>
status_t serveCall(const Parcel& data, Parcel* reply, const char* descriptor, ReadIn readIn, Run run) {
  if (!data.enforceInterface(descriptor)) return ::android::BAD_TYPE;
  status_t err = readIn(data);
  if (err != OK) return ::android::hardware::details::finishTransactError(err, reply);
  err = ::android::hardware::writeToParcel(Status::ok(), reply);
  if (err != OK) return err;
  Return<void> ret = run();
  return ret.isOk() ? OK : ::android::FAILED_TRANSACTION;
}

// Enters the stub constructor of IType for as long as the library is loaded.
template <typename IType, typename BnType>
struct StubRegistration {
  StubRegistration() {
    ::android::hardware::details::registerBnConstructor(IType::descriptor, [](void* iface) {
      return sp<IBinder>(new BnType(sp<IType>(static_cast<IType*>(static_cast<IBase*>(iface)))));
    });
  }
  ~StubRegistration() { ::android::hardware::details::unregisterConstructors(IType::descriptor); }
};

inline status_t writeNothing(Parcel&) { return OK; }
inline status_t readNothing(const Parcel&) { return OK; }

}  // namespace camera_hal
