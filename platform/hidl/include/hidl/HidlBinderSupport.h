// What an interface's proxy and stub are built from: value marshalling,
// status in replies, interface objects to and from binders, and BpInterface.
#pragma once
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hardware {

using ::android::hidl::base::V1_0::IBase;

// ---- Status in a reply ------------------------------------------------------

status_t writeToParcel(const Status& status, Parcel* parcel);
status_t readFromParcel(Status* status, const Parcel& parcel);

namespace details {

// Ends a stub's onTransact after an argument failed to unmarshal: an
// unexpected null is answered with the null-pointer exception, anything else
// fails the transaction.
status_t finishTransactError(status_t err, Parcel* reply);

// Scalars (and enums) travel as their bytes.
template <typename T, typename std::enable_if<std::is_arithmetic<T>::value || std::is_enum<T>::value, int>::type = 0>
status_t writeValue(Parcel& p, const T& v) {
  return p.write(&v, sizeof(v));
}
template <typename T, typename std::enable_if<std::is_arithmetic<T>::value || std::is_enum<T>::value, int>::type = 0>
status_t readValue(const Parcel& p, T* v) {
  return p.read(v, sizeof(*v));
}

inline status_t writeValue(Parcel& p, const bool& v) { return p.writeBool(v); }
inline status_t readValue(const Parcel& p, bool* v) { return p.readBool(v); }

inline status_t writeValue(Parcel& p, const hidl_string& s) { return p.writeBuffer(s.c_str(), s.size()); }
status_t readValue(const Parcel& p, hidl_string* s);

// A fixed array travels as one buffer of exactly its size.
template <typename T, size_t N>
status_t writeValue(Parcel& p, const hidl_array<T, N>& a) {
  static_assert(std::is_trivially_copyable<T>::value, "array of plain values");
  return p.writeBuffer(a.data(), sizeof(T) * N);
}
template <typename T, size_t N>
status_t readValue(const Parcel& p, hidl_array<T, N>* a) {
  const void* data = nullptr;
  size_t size = 0;
  status_t err = p.readBuffer(&data, &size);
  if (err != OK) return err;
  if (data == nullptr) return UNEXPECTED_NULL;
  if (size != sizeof(T) * N) return BAD_VALUE;
  std::memcpy(a->data(), data, size);
  return OK;
}

// A vector of plain values travels as one buffer; the reader gets a copy.
template <typename T, typename std::enable_if<std::is_trivially_copyable<T>::value, int>::type = 0>
status_t writeValue(Parcel& p, const hidl_vec<T>& v) {
  return p.writeBuffer(v.data(), v.size() * sizeof(T));
}
template <typename T, typename std::enable_if<std::is_trivially_copyable<T>::value, int>::type = 0>
status_t readValue(const Parcel& p, hidl_vec<T>* v) {
  const void* data = nullptr;
  size_t size = 0;
  status_t err = p.readBuffer(&data, &size);
  if (err != OK) return err;
  if (data == nullptr) return UNEXPECTED_NULL;
  if (size % sizeof(T) != 0) return BAD_VALUE;
  v->resize(size / sizeof(T));
  if (size) std::memcpy(static_cast<void*>(v->data()), data, size);
  return OK;
}

// Other vectors: a count, then each element.
template <typename T, typename std::enable_if<!std::is_trivially_copyable<T>::value, int>::type = 0>
status_t writeValue(Parcel& p, const hidl_vec<T>& v) {
  status_t err = p.writeUint64(v.size());
  for (size_t i = 0; err == OK && i < v.size(); ++i) err = writeValue(p, v[i]);
  return err;
}
template <typename T, typename std::enable_if<!std::is_trivially_copyable<T>::value, int>::type = 0>
status_t readValue(const Parcel& p, hidl_vec<T>* v) {
  uint64_t count = 0;
  status_t err = p.readUint64(&count);
  if (err != OK) return err;
  if (count > p.dataAvail()) return BAD_VALUE;  // every element takes a byte at least
  v->resize(count);
  for (size_t i = 0; err == OK && i < count; ++i) err = readValue(p, &(*v)[i]);
  return err;
}

// ---- Interface objects and binders -----------------------------------------

// Base of every interface proxy: holds the binder the calls go to.
class BpHwRefBase {
 public:
  explicit BpHwRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
  virtual ~BpHwRefBase() = default;
  const sp<IBinder>& remote() const { return mRemote; }

 private:
  sp<IBinder> mRemote;
};

// Calls of the base methods through a binder (used by BpInterface).
Return<void> remoteInterfaceChain(IBinder* remote, IBase::interfaceChain_cb cb);
Return<void> remoteInterfaceDescriptor(IBinder* remote, IBase::interfaceDescriptor_cb cb);
Return<void> remoteGetHashChain(IBinder* remote, IBase::getHashChain_cb cb);
Return<void> remotePing(IBinder* remote);
Return<void> remoteSetHALInstrumentation(IBinder* remote);

// Links hidl death recipients to a proxy's binder; one per proxy object.
class DeathLinks {
 public:
  bool link(IBinder* remote, const sp<hidl_death_recipient>& recipient, uint64_t cookie, const wp<IBase>& who);
  bool unlink(IBinder* remote, const sp<hidl_death_recipient>& recipient);

 private:
  std::mutex mLock;
  std::vector<std::pair<sp<hidl_death_recipient>, sp<IBinder::DeathRecipient>>> mLinks;
};

typedef std::function<sp<IBinder>(void* iface)> BnConstructor;
typedef std::function<sp<IBase>(void* iface)> BsConstructor;
// Constructors of stubs and passthrough wrappers by descriptor; an interface
// library enters its own when loaded and removes them when unloaded.
void registerBnConstructor(const std::string& descriptor, BnConstructor ctor);
void registerBsConstructor(const std::string& descriptor, BsConstructor ctor);
void unregisterConstructors(const std::string& descriptor);
// Wraps a local implementation in its passthrough class (null if none known).
sp<IBase> wrapPassthrough(const sp<IBase>& iface);

// The binder of an interface object: a proxy's remote, or the (one) stub of a
// local implementation.
sp<IBinder> toBinder(const sp<IBase>& iface);

// The descriptor a local implementation reports (its most derived interface).
std::string descriptorOf(IBase* iface);

}  // namespace details

// Proxy half of an interface: derives from the interface and sends the base
// methods through the binder.
template <typename IType>
class BpInterface : public IType, public details::BpHwRefBase {
 public:
  explicit BpInterface(const sp<IBinder>& remote) : details::BpHwRefBase(remote) {}

  bool isRemote() const override { return true; }
  Return<void> interfaceChain(IBase::interfaceChain_cb cb) override {
    return details::remoteInterfaceChain(remote().get(), cb);
  }
  Return<void> interfaceDescriptor(IBase::interfaceDescriptor_cb cb) override {
    return details::remoteInterfaceDescriptor(remote().get(), cb);
  }
  Return<void> getHashChain(IBase::getHashChain_cb cb) override {
    return details::remoteGetHashChain(remote().get(), cb);
  }
  Return<void> setHALInstrumentation() override { return details::remoteSetHALInstrumentation(remote().get()); }
  Return<void> ping() override { return details::remotePing(remote().get()); }
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override {
    return mDeathLinks.link(remote().get(), recipient, cookie, wp<IBase>(this));
  }
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override {
    return mDeathLinks.unlink(remote().get(), recipient);
  }

 private:
  details::DeathLinks mDeathLinks;
};

// The interface object behind a binder: the implementation itself when the
// binder is a local stub, otherwise a new proxy of type ProxyType.
template <typename IType, typename ProxyType>
sp<IType> fromBinder(const sp<IBinder>& binder) {
  if (binder == nullptr) return nullptr;
  if (BHwBinder* local = binder->localBinder()) {
    auto* stub = dynamic_cast<::android::hidl::base::V1_0::BnHwBase*>(local);
    if (stub == nullptr) return nullptr;
    sp<IBase> impl = stub->getImpl();
    return sp<IType>(dynamic_cast<IType*>(impl.get()));
  }
  return new ProxyType(binder);
}

// Checked cast: a local object by its C++ type, a remote one by asking it
// for its interface chain.
template <typename IType, typename ProxyType>
Return<sp<IType>> castInterface(const sp<IBase>& parent, bool emitError = false) {
  if (parent == nullptr) return sp<IType>(nullptr);
  if (!parent->isRemote()) return sp<IType>(dynamic_cast<IType*>(parent.get()));
  bool found = false;
  Return<void> r = parent->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
    for (const hidl_string& d : chain) found = found || d == IType::descriptor;
  });
  if (!r.isOk()) return emitError ? Return<sp<IType>>(r.getStatus()) : Return<sp<IType>>(sp<IType>(nullptr));
  if (!found) return sp<IType>(nullptr);
  return sp<IType>(new ProxyType(details::toBinder(parent)));
}

// Interface-typed values in a parcel.
template <typename IType>
status_t writeInterface(Parcel& p, const sp<IType>& iface) {
  return p.writeStrongBinder(details::toBinder(iface));
}
template <typename IType, typename ProxyType>
status_t readInterface(const Parcel& p, sp<IType>* iface) {
  sp<IBinder> binder;
  status_t err = p.readNullableStrongBinder(&binder);
  if (err == OK) *iface = fromBinder<IType, ProxyType>(binder);
  return err;
}

}  // namespace hardware
}  // namespace android
