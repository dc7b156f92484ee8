/*
 * Carries calls to local objects and to objects in other processes. BHwBinder dispatches straight
 * to onTransact, while BpHwBinder packs the call into a frame, sends it over a connection opened
 * on demand and waits for the answer unless the call is one-way. A second connection per proxy
 * serves only to notice the peer's death. mCallLock guards the call connection and mDeathLock the
 * recipients and the watch connection.
 */
#include <hwbinder/IBinder.h>

#include <unistd.h>

#include <cstring>

#include "ProcessState.h"
#include "Wire.h"

namespace android {
namespace hardware {

status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
  // Reading moves the position even on a const parcel, so dispatch starts by rewinding it.
  data.setDataPosition(0);
  Parcel ignored;
  return onTransact(code, data, reply ? reply : &ignored, flags);
}

status_t BHwBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) { return INVALID_OPERATION; }

status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t, wp<DeathRecipient>*) {
  return INVALID_OPERATION;
}

BpHwBinder::BpHwBinder(const std::string& address, uint64_t objectId) : mAddress(address), mObjectId(objectId) {}

BpHwBinder::~BpHwBinder() {
  if (mFd >= 0) ::close(mFd);
  // The watch thread may be polling this descriptor, so closing it is left to that thread.
  if (mWatchFd >= 0) process::unwatchDeath(mWatchFd);
}

status_t BpHwBinder::connectLocked() {
  if (mFd >= 0) return OK;
  mFd = wire::connectTo(mAddress);
  if (mFd >= 0) return OK;
  // Nobody listens at the address any more: the serving process is gone.
  if (errno == ECONNREFUSED || errno == ENOENT) sendObituary();
  return DEAD_OBJECT;
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
  if (mDead.load()) return DEAD_OBJECT;
  // The header takes 1 + 8 + 2 * 4 = 17 bytes, so 20 bytes of data make a frame of 37.
  const size_t header = 1 + sizeof(uint64_t) + 2 * sizeof(uint32_t);
  std::vector<uint8_t> frame(header + data.dataSize());
  frame[0] = wire::kCall;
  std::memcpy(&frame[1], &mObjectId, sizeof(uint64_t));
  std::memcpy(&frame[1 + sizeof(uint64_t)], &code, sizeof(uint32_t));
  std::memcpy(&frame[1 + sizeof(uint64_t) + sizeof(uint32_t)], &flags, sizeof(uint32_t));
  if (data.dataSize()) std::memcpy(&frame[header], data.data(), data.dataSize());

  // Held from sending until the answer is in, so that answers on the shared connection cannot be
  // mixed up between threads.
  std::lock_guard<std::mutex> guard(mCallLock);
  status_t err = connectLocked();
  if (err != OK) return err;
  std::vector<uint8_t> answer;
  bool sent = wire::sendFrame(mFd, frame);
  bool oneway = (flags & FLAG_ONEWAY) != 0;
  // The serving side sends no answer to a one-way call, so waiting for one would block.
  if (sent && oneway) return OK;
  if (!sent || !wire::recvFrame(mFd, &answer) || answer.size() < sizeof(status_t)) {
    ::close(mFd);
    // Forces a fresh connection next time, so a late or partial answer is not taken for the answer
    // to a later call.
    mFd = -1;
    return DEAD_OBJECT;
  }
  status_t status;
  std::memcpy(&status, answer.data(), sizeof(status));
  if (reply) reply->setData(answer.data() + sizeof(status), answer.size() - sizeof(status));
  return status;
}

bool BpHwBinder::startWatching() {
  if (mWatchFd >= 0) return true;
  int fd = wire::connectTo(mAddress);
  if (fd < 0) return false;
  if (!wire::sendFrame(fd, std::vector<uint8_t>{wire::kWatch})) {
    ::close(fd);
    return false;
  }
  mWatchFd = fd;
  process::watchDeath(fd, wp<BpHwBinder>(this));
  return true;
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t) {
  if (recipient == nullptr) return BAD_VALUE;
  std::lock_guard<std::mutex> guard(mDeathLock);
  if (mObituarySent || !startWatching()) return DEAD_OBJECT;
  // Duplicates are kept: a recipient linked twice is told twice, and each unlink removes one
  // entry.
  mObituaries.push_back({recipient, cookie});
  return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t,
                                   wp<DeathRecipient>* outRecipient) {
  std::lock_guard<std::mutex> guard(mDeathLock);
  if (mObituarySent) return DEAD_OBJECT;
  for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
    // A null cookie matches whatever cookie was linked, and the first match wins.
    if (it->recipient.get() == recipient.unsafe_get() && (cookie == nullptr || it->cookie == cookie)) {
      if (outRecipient) *outRecipient = it->recipient;
      mObituaries.erase(it);
      return OK;
    }
  }
  return NAME_NOT_FOUND;
}

void BpHwBinder::sendObituary() {
  // Set before the recipients run: one that calls transact on this proxy gets DEAD_OBJECT before
  // reaching mCallLock, which this thread may hold when it comes from connectLocked.
  mDead.store(true);
  std::vector<Obituary> toTell;
  {
    std::lock_guard<std::mutex> guard(mDeathLock);
    if (mObituarySent) return;
    mObituarySent = true;
    // Recipients are told after mDeathLock is released, so they may call unlinkToDeath from
    // binderDied.
    toTell.swap(mObituaries);
  }
  wp<IBinder> who(this);
  for (Obituary& o : toTell) o.recipient->binderDied(who);
}

}  // namespace hardware
}  // namespace android
