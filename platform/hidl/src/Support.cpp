/*
 * Carries HIDL interfaces over binder: it moves Status through parcels, makes the IBase calls on
 * remote objects, links death recipients and turns local objects into binder stubs. The remote
 * calls share callBase, which folds transport, status and parsing errors into one Return. Stub and
 * passthrough constructors sit in a process-wide table keyed by interface descriptor, so they must
 * be registered before toBinder or wrapPassthrough needs them.
 */
#include <hidl/HidlBinderSupport.h>

#include <map>
#include <mutex>

namespace android {
namespace hardware {

status_t writeToParcel(const Status& status, Parcel* parcel) {
  // An OK status is this one integer; a failed one adds the transaction error and the message.
  // readFromParcel expects the same order, so the two must change together.
  parcel->writeInt32(status.exceptionCode());
  if (status.isOk()) return OK;
  parcel->writeInt32(status.transactionError());
  return parcel->writeString(status.exceptionMessage());
}

status_t readFromParcel(Status* status, const Parcel& parcel) {
  int32_t exception = 0;
  status_t err = parcel.readInt32(&exception);
  if (err != OK) return err;
  if (exception == Status::EX_NONE) {
    *status = Status::ok();
    return OK;
  }
  // The error is sent with every failed status but counts only for EX_TRANSACTION_FAILED;
  // otherwise it is read just to reach the message.
  int32_t error = 0;
  std::string message;
  err = parcel.readInt32(&error);
  if (err == OK) err = parcel.readString(&message);
  if (err != OK) return err;
  *status = exception == Status::EX_TRANSACTION_FAILED
                ? Status::fromStatusT(error)
                : Status::fromExceptionCode(exception, message.empty() ? nullptr : message.c_str());
  return OK;
}

namespace details {

status_t finishTransactError(status_t err, Parcel* reply) {
  if (err != UNEXPECTED_NULL) return err;
  // The empty parcel drops anything already written, so the caller finds the null pointer status
  // at the start of the reply. Other errors skip this and go back as the result of the
  // transaction.
  Parcel fresh;
  *reply = fresh;
  return writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), reply);
}

status_t readValue(const Parcel& p, hidl_string* s) {
  std::string text;
  status_t err = p.readString(&text);
  if (err == OK) *s = text;
  return err;
}

namespace {

// Sends a base-method call and hands the reply (status already read) to read.
Return<void> callBase(IBinder* remote, uint32_t code, const std::function<status_t(const Parcel&)>& read) {
  Parcel data;
  Parcel reply;
  data.writeInterfaceToken(IBase::descriptor);
  status_t err = remote->transact(code, data, &reply, 0);
  if (err != OK) return Status::fromStatusT(err);
  Status status;
  err = readFromParcel(&status, reply);
  if (err != OK) return Status::fromStatusT(err);
  // The remote side's own failure is passed on unchanged, and read is not called, since a failed
  // reply carries no results.
  if (!status.isOk()) return status;
  err = read ? read(reply) : OK;
  if (err != OK) return Status::fromStatusT(err);
  return Void();
}

template <typename T, typename Cb>
Return<void> callBaseWithResult(IBinder* remote, uint32_t code, const Cb& cb) {
  return callBase(remote, code, [&](const Parcel& reply) {
    T value;
    status_t err = readValue(reply, &value);
    // cb runs before the call returns and only with a completely read value, so a caller that gets
    // an error had no callback.
    if (err == OK) cb(value);
    return err;
  });
}

}  // namespace

Return<void> remoteInterfaceChain(IBinder* remote, IBase::interfaceChain_cb cb) {
  return callBaseWithResult<hidl_vec<hidl_string>>(remote, IBase::kInterfaceChain, cb);
}

Return<void> remoteInterfaceDescriptor(IBinder* remote, IBase::interfaceDescriptor_cb cb) {
  return callBaseWithResult<hidl_string>(remote, IBase::kInterfaceDescriptor, cb);
}

Return<void> remoteGetHashChain(IBinder* remote, IBase::getHashChain_cb cb) {
  return callBaseWithResult<hidl_vec<hidl_array<uint8_t, 32>>>(remote, IBase::kGetHashChain, cb);
}

Return<void> remotePing(IBinder* remote) { return callBase(remote, IBase::kPing, nullptr); }

Return<void> remoteSetHALInstrumentation(IBinder* remote) {
  return callBase(remote, IBase::kSetHALInstrumentation, nullptr);
}

namespace {

// Turns binder's death notice into serviceDied with the cookie and interface given at link time.
// The interface is held weakly, so a link does not keep it alive.
class DeathAdapter : public IBinder::DeathRecipient {
 public:
  DeathAdapter(const sp<hidl_death_recipient>& r, uint64_t cookie, const wp<IBase>& who)
      : mRecipient(r), mCookie(cookie), mWho(who) {}
  void binderDied(const wp<IBinder>&) override { mRecipient->serviceDied(mCookie, mWho); }

 private:
  sp<hidl_death_recipient> mRecipient;
  uint64_t mCookie;
  wp<IBase> mWho;
};

}  // namespace

bool DeathLinks::link(IBinder* remote, const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                      const wp<IBase>& who) {
  if (recipient == nullptr) return false;
  sp<IBinder::DeathRecipient> adapter = new DeathAdapter(recipient, cookie, who);
  if (remote->linkToDeath(adapter, nullptr, 0) != OK) return false;
  std::lock_guard<std::mutex> guard(mLock);
  // The adapter is stored with its recipient because unlinkToDeath must be given the same object
  // that was linked.
  mLinks.emplace_back(recipient, adapter);
  return true;
}

bool DeathLinks::unlink(IBinder* remote, const sp<hidl_death_recipient>& recipient) {
  std::lock_guard<std::mutex> guard(mLock);
  for (auto it = mLinks.begin(); it != mLinks.end(); ++it) {
    if (it->first != recipient) continue;
    bool ok = remote->unlinkToDeath(it->second, nullptr, 0, nullptr) == OK;
    // The entry goes even when binder reports a failure. Only the first match is removed, so a
    // recipient linked twice needs two calls.
    mLinks.erase(it);
    return ok;
  }
  return false;
}

namespace {

struct Constructors {
  std::mutex lock;
  std::map<std::string, BnConstructor> bn;
  std::map<std::string, BsConstructor> bs;
  std::map<const IBase*, wp<IBinder>> stubs;  // one stub per local object
};

Constructors& constructors() {
  // Created on first use, so static initialisers in other files can register constructors in
  // whatever order they run.
  static Constructors* c = new Constructors();
  return *c;
}

}  // namespace

void registerBnConstructor(const std::string& descriptor, BnConstructor ctor) {
  Constructors& c = constructors();
  std::lock_guard<std::mutex> guard(c.lock);
  c.bn[descriptor] = std::move(ctor);
}

void registerBsConstructor(const std::string& descriptor, BsConstructor ctor) {
  Constructors& c = constructors();
  std::lock_guard<std::mutex> guard(c.lock);
  c.bs[descriptor] = std::move(ctor);
}

void unregisterConstructors(const std::string& descriptor) {
  Constructors& c = constructors();
  std::lock_guard<std::mutex> guard(c.lock);
  c.bn.erase(descriptor);
  c.bs.erase(descriptor);
}

std::string descriptorOf(IBase* iface) {
  std::string descriptor;
  // Relies on the callback running before interfaceDescriptor returns; if it does not run, the
  // result is empty.
  iface->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
  return descriptor;
}

sp<IBase> wrapPassthrough(const sp<IBase>& iface) {
  if (iface == nullptr || iface->isRemote()) return iface;
  std::string descriptor = descriptorOf(iface.get());
  BsConstructor ctor;
  {
    Constructors& c = constructors();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.bs.find(descriptor);
    if (it == c.bs.end()) return nullptr;
    // Copied out so that the constructor runs without the lock and may use the table itself.
    ctor = it->second;
  }
  return ctor(static_cast<void*>(iface.get()));
}

sp<IBinder> toBinder(const sp<IBase>& iface) {
  if (iface == nullptr) return nullptr;
  if (iface->isRemote()) {
    // A proxy already stands for a binder, so that binder is handed on instead of a stub around
    // the proxy.
    auto* proxy = dynamic_cast<BpHwRefBase*>(iface.get());
    return proxy ? proxy->remote() : nullptr;
  }
  std::string descriptor = descriptorOf(iface.get());
  Constructors& c = constructors();
  std::lock_guard<std::mutex> guard(c.lock);
  auto cached = c.stubs.find(iface.get());
  if (cached != c.stubs.end()) {
    // The cache holds stubs weakly, so promote fails once the last strong reference is gone, and a
    // new stub then takes over the entry.
    sp<IBinder> stub = cached->second.promote();
    if (stub) return stub;
  }
  auto it = c.bn.find(descriptor);
  if (it == c.bn.end()) return nullptr;
  // This runs with the lock held, so the constructor must not call toBinder or the register
  // functions. It receives an IBase pointer as void* and has to cast back to IBase before going to
  // a derived type.
  sp<IBinder> stub = it->second(static_cast<void*>(iface.get()));
  c.stubs[iface.get()] = stub;
  return stub;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
