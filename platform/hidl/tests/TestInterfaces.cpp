/*
 * Implements both sides of the two test interfaces. A proxy method packs its arguments and sends
 * them through call; the matching stub's onTransact checks the interface token, unpacks, runs the
 * implementation and writes a status followed by any result. The static gs_constructors registers
 * the stubs, which lets toBinder wrap a local object when it is registered as a service or passed
 * as a callback. Each proxy and its stub must agree on codes and on the order of values.
 */
#include "TestInterfaces.h"

namespace layertest {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::BpInterface;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::BnHwBase;
namespace details = ::android::hardware::details;

const char* ITestCallback::descriptor = "layertest@1.0::ITestCallback";
const char* ITestPeer::descriptor = "layertest@1.0::ITestPeer";

Return<void> ITestCallback::interfaceDescriptor(interfaceDescriptor_cb cb) {
  cb(descriptor);
  return Void();
}
Return<void> ITestCallback::interfaceChain(interfaceChain_cb cb) {
  // The chain runs from the most derived interface to the base.
  cb({descriptor, IBase::descriptor});
  return Void();
}
Return<void> ITestPeer::interfaceDescriptor(interfaceDescriptor_cb cb) {
  cb(descriptor);
  return Void();
}
Return<void> ITestPeer::interfaceChain(interfaceChain_cb cb) {
  cb({descriptor, IBase::descriptor});
  return Void();
}

namespace {

// kOnEvent and kEcho may share a number because they belong to different interfaces, each with its
// own stub.
enum : uint32_t { kOnEvent = 1, kEcho = 1, kSetCallback = 2, kGetPid = 3 };

// Sends a call and reads the status; read then reads the results.
Return<void> call(IBinder* remote, const char* descriptor, uint32_t code, const std::function<status_t(Parcel&)>& write,
                  const std::function<status_t(const Parcel&)>& read) {
  Parcel data;
  Parcel reply;
  // The token goes first, since the stub checks it before reading any argument.
  data.writeInterfaceToken(descriptor);
  status_t err = write ? write(data) : OK;
  // A failed write stops here, so a half-filled parcel is never sent.
  if (err == OK) err = remote->transact(code, data, &reply, 0);
  if (err != OK) return Status::fromStatusT(err);
  Status status;
  err = ::android::hardware::readFromParcel(&status, reply);
  if (err != OK) return Status::fromStatusT(err);
  // A failure reported by the other side is returned as it came, without calling read.
  if (!status.isOk()) return status;
  err = read ? read(reply) : OK;
  return err == OK ? Void() : Return<void>(Status::fromStatusT(err));
}

struct BpTestCallback : public BpInterface<ITestCallback> {
  explicit BpTestCallback(const sp<IBinder>& remote) : BpInterface<ITestCallback>(remote) {}
  Return<void> onEvent(const hidl_string& text) override {
    return call(
        remote().get(), descriptor, kOnEvent, [&](Parcel& p) { return details::writeValue(p, text); }, nullptr);
  }
};

struct BpTestPeer : public BpInterface<ITestPeer> {
  explicit BpTestPeer(const sp<IBinder>& remote) : BpInterface<ITestPeer>(remote) {}
  Return<void> echo(const hidl_string& text, echo_cb cb) override {
    return call(
        remote().get(), descriptor, kEcho, [&](Parcel& p) { return details::writeValue(p, text); },
        [&](const Parcel& p) {
          hidl_string out;
          status_t err = details::readValue(p, &out);
          // The caller's callback runs before echo returns, and only once the text has been read.
          if (err == OK) cb(out);
          return err;
        });
  }
  Return<void> setCallback(const sp<ITestCallback>& callback) override {
    return call(
        remote().get(), descriptor, kSetCallback,
        [&](Parcel& p) { return ::android::hardware::writeInterface(p, callback); }, nullptr);
  }
  Return<int32_t> getPid() override {
    int32_t pid = 0;
    // pid is captured by reference, which works because call runs the reader before it returns.
    Return<void> r =
        call(remote().get(), descriptor, kGetPid, nullptr, [&](const Parcel& p) { return p.readInt32(&pid); });
    if (!r.isOk()) return r.getStatus();
    return pid;
  }
};

// Writes the OK status of a reply.
status_t ok(Parcel* reply) { return ::android::hardware::writeToParcel(Status::ok(), reply); }

struct BnTestCallback : public BnHwBase {
  explicit BnTestCallback(const sp<ITestCallback>& impl) : BnHwBase(impl), mImpl(impl) {}
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
    // Codes this stub does not know go to BnHwBase, which serves the methods common to all
    // interfaces.
    if (code != kOnEvent) return BnHwBase::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(ITestCallback::descriptor)) return ::android::BAD_TYPE;
    hidl_string text;
    status_t err = details::readValue(data, &text);
    // An unexpected null argument becomes a null pointer status in the reply; other errors are
    // returned as they are.
    if (err != OK) return details::finishTransactError(err, reply);
    mImpl->onEvent(text);
    return ok(reply);
  }
  // The strong reference keeps the implementation alive as long as its stub.
  sp<ITestCallback> mImpl;
};

struct BnTestPeer : public BnHwBase {
  explicit BnTestPeer(const sp<ITestPeer>& impl) : BnHwBase(impl), mImpl(impl) {}
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
    // The range test relies on the peer's codes being consecutive, from kEcho (1) to kGetPid (3).
    // A new method needs the upper bound moved and a branch of its own, because whatever is left
    // at the end is treated as echo.
    if (code < kEcho || code > kGetPid) return BnHwBase::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(ITestPeer::descriptor)) return ::android::BAD_TYPE;
    if (code == kGetPid) {
      int32_t pid = mImpl->getPid();
      // The status has to come before the pid, because the proxy reads them in that order.
      ok(reply);
      return reply->writeInt32(pid);
    }
    if (code == kSetCallback) {
      sp<ITestCallback> cb;
      // Names BpTestCallback as the proxy type, through which the peer can call back into the
      // process that sent the callback.
      status_t err = ::android::hardware::readInterface<ITestCallback, BpTestCallback>(data, &cb);
      if (err != OK) return details::finishTransactError(err, reply);
      mImpl->setCallback(cb);
      return ok(reply);
    }
    hidl_string text;
    status_t err = details::readValue(data, &text);
    if (err != OK) return details::finishTransactError(err, reply);
    // The reply is written inside the callback, status before text, so an implementation must call
    // it exactly once and before echo returns.
    mImpl->echo(text, [&](const hidl_string& out) {
      ok(reply);
      details::writeValue(*reply, out);
    });
    return OK;
  }
  sp<ITestPeer> mImpl;
};

// Enters the stub constructors when the test program starts.
struct Constructors {
  Constructors() {
    details::registerBnConstructor(ITestCallback::descriptor, [](void* iface) -> sp<IBinder> {
      // toBinder passes an IBase pointer as void*, so the cast goes back to IBase first; going
      // straight to ITestCallback could give a wrong address.
      return new BnTestCallback(static_cast<ITestCallback*>(static_cast<IBase*>(iface)));
    });
    details::registerBnConstructor(ITestPeer::descriptor, [](void* iface) -> sp<IBinder> {
      return new BnTestPeer(static_cast<ITestPeer*>(static_cast<IBase*>(iface)));
    });
  }
} gs_constructors;

sp<ITestPeer> lookup(const std::string& instance, bool wait) {
  // Turns the raw binder into an ITestPeer, with BpTestPeer as the proxy type for a remote one.
  return ::android::hardware::fromBinder<ITestPeer, BpTestPeer>(
      details::getRawServiceInternal(ITestPeer::descriptor, instance, wait));
}

}  // namespace

// Waits for the service to be registered, by default up to 5 seconds, while tryGetService looks
// once and returns at once if nothing is there.
sp<ITestPeer> ITestPeer::getService(const std::string& instance) { return lookup(instance, true); }
sp<ITestPeer> ITestPeer::tryGetService(const std::string& instance) { return lookup(instance, false); }

status_t ITestPeer::registerAsService(const std::string& instance) {
  // toBinder asks this object for its descriptor, finds the constructor registered above and wraps
  // the object in a BnTestPeer. The registry's map then holds that stub, and the stub holds this
  // object, so the service outlives the caller's own reference.
  return details::registerAsServiceInternal(details::toBinder(this), descriptor, instance);
}

}  // namespace layertest
