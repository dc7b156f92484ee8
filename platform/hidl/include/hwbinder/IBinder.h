// Binder objects: IBinder (IHwBinder), the local object BHwBinder that serves
// calls, and the proxy BpHwBinder that sends them to another process.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <hwbinder/Parcel.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {

class BHwBinder;
class BpHwBinder;

class IBinder : public virtual RefBase {
 public:
  enum {
    FIRST_CALL_TRANSACTION = 0x00000001,
    LAST_CALL_TRANSACTION = 0x0effffff,
    FLAG_ONEWAY = 0x00000001,
  };

  class DeathRecipient : public virtual RefBase {
   public:
    virtual void binderDied(const wp<IBinder>& who) = 0;
  };

  // Sends a call; reply may be null for one-way calls. A dead peer gives
  // DEAD_OBJECT.
  virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) = 0;
  // Only proxies die; a local object answers INVALID_OPERATION.
  virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) = 0;
  virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                                 wp<DeathRecipient>* outRecipient = nullptr) = 0;

  virtual BHwBinder* localBinder() { return nullptr; }
  virtual BpHwBinder* remoteBinder() { return nullptr; }

 protected:
  ~IBinder() override = default;
};
typedef IBinder IHwBinder;

class BHwBinder : public IBinder {
 public:
  // The reply is sent when onTransact returns.
  status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) final;
  status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                         wp<DeathRecipient>* outRecipient = nullptr) override;
  BHwBinder* localBinder() override { return this; }

 protected:
  // Handles one incoming call; runs on one of the process's binder threads.
  virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) = 0;
};

// Refers to a binder object served by a process at an endpoint address.
class BpHwBinder : public IBinder {
 public:
  BpHwBinder(const std::string& address, uint64_t objectId);
  ~BpHwBinder() override;

  status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
  // The recipient is told once, from the layer's death-watch thread, when the
  // serving process goes away (also when linked after it already died).
  status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                         wp<DeathRecipient>* outRecipient = nullptr) override;
  BpHwBinder* remoteBinder() override { return this; }

  const std::string& address() const { return mAddress; }
  uint64_t objectId() const { return mObjectId; }
  bool isDead() const { return mDead.load(); }
  // Marks the proxy dead and tells its recipients (once).
  void sendObituary();

 private:
  struct Obituary {
    sp<DeathRecipient> recipient;
    void* cookie;
  };
  status_t connectLocked();
  bool startWatching();

  const std::string mAddress;
  const uint64_t mObjectId;
  std::mutex mCallLock;  // one call at a time on the connection
  int mFd = -1;          // guarded by mCallLock
  std::mutex mDeathLock;
  std::vector<Obituary> mObituaries;  // guarded by mDeathLock
  bool mObituarySent = false;         // guarded by mDeathLock
  int mWatchFd = -1;                  // guarded by mDeathLock
  std::atomic<bool> mDead{false};
};

}  // namespace hardware
}  // namespace android
