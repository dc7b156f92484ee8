/*
 * Encodes values back to back, without padding, and decodes them in the same order. Writes append
 * at the end, and reads go through readInplace, which checks the remaining size before moving the
 * position. Strings and interface tokens build on the buffer format; binders travel as an address
 * and an object id. A compound read that fails midway does not rewind, so its earlier parts stay
 * consumed.
 */
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include <cstring>

#include "ProcessState.h"

namespace android {
namespace hardware {

void Parcel::setData(const uint8_t* data, size_t size) {
  mData.assign(data, data + size);
  mPos = 0;
}

status_t Parcel::write(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  mData.insert(mData.end(), p, p + size);
  return OK;
}

status_t Parcel::readInplace(size_t size, const void** out) const {
  // A request that is too large leaves both the position and *out untouched.
  if (size > dataAvail()) return NOT_ENOUGH_DATA;
  *out = mData.data() + mPos;
  mPos += size;
  return OK;
}

status_t Parcel::read(void* out, size_t size) const {
  const void* p = nullptr;
  status_t err = readInplace(size, &p);
  if (err == OK && size) std::memcpy(out, p, size);
  return err;
}

status_t Parcel::readBool(bool* v) const {
  uint8_t b = 0;
  status_t err = readUint8(&b);
  if (err == OK) *v = b != 0;
  return err;
}

// Three bytes of data take 1 + 8 + 3 = 12 bytes. An empty buffer is still marked present, which
// keeps it distinct from a null one.
status_t Parcel::writeBuffer(const void* data, size_t size) {
  writeUint8(1);
  writeUint64(size);
  return write(data, size);
}

status_t Parcel::writeNullBuffer() {
  writeUint8(0);
  // readBuffer reads the size before it looks at the flag, so a null buffer needs its zero size
  // too.
  return writeUint64(0);
}

status_t Parcel::readBuffer(const void** data, size_t* size) const {
  uint8_t present = 0;
  uint64_t length = 0;
  status_t err = readUint8(&present);
  if (err == OK) err = readUint64(&length);
  if (err != OK) return err;
  if (!present) {
    *data = nullptr;
    *size = 0;
    return OK;
  }
  // Compared while still 64 bits wide, so a huge length cannot be cut down by the cast to size_t
  // and pass.
  if (length > dataAvail()) return NOT_ENOUGH_DATA;
  *size = static_cast<size_t>(length);
  return readInplace(*size, data);
}

status_t Parcel::writeString(const std::string& s) { return writeBuffer(s.data(), s.size()); }

status_t Parcel::readString(std::string* s) const {
  const void* data = nullptr;
  size_t size = 0;
  status_t err = readBuffer(&data, &size);
  if (err != OK) return err;
  if (data == nullptr) return UNEXPECTED_NULL;
  s->assign(static_cast<const char*>(data), size);
  return OK;
}

status_t Parcel::writeInterfaceToken(const char* interface) { return writeString(interface); }

bool Parcel::enforceInterface(const char* interface) const {
  std::string token;
  // A matching token is consumed, which leaves the position at the first argument.
  return readString(&token) == OK && token == interface;
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
  // A null binder is this one byte, with no address or id after it.
  if (binder == nullptr) return writeUint8(0);
  std::string address;
  uint64_t id = 0;
  if (BpHwBinder* proxy = binder->remoteBinder()) {
    // The owner's address is passed on, so the receiver talks to the owner directly and not
    // through this process.
    address = proxy->address();
    id = proxy->objectId();
  } else {
    address = process::exportLocal(binder->localBinder(), &id);
    // Leaves before the first write, so a failed export adds nothing to the parcel.
    if (address.empty()) return NO_INIT;
  }
  writeUint8(1);
  writeString(address);
  return writeUint64(id);
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* binder) const {
  uint8_t present = 0;
  status_t err = readUint8(&present);
  if (err != OK) return err;
  if (!present) {
    binder->clear();
    return OK;
  }
  std::string address;
  uint64_t id = 0;
  err = readString(&address);
  if (err == OK) err = readUint64(&id);
  if (err != OK) return err;
  *binder = process::resolve(address, id);
  // Null was ruled out by the flag, so a null here means the address is this process's own but the
  // id is unknown.
  return *binder == nullptr ? BAD_VALUE : OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* binder) const {
  status_t err = readNullableStrongBinder(binder);
  // Only a successful read of a null binder turns into UNEXPECTED_NULL; other errors pass through
  // as they are.
  return err == OK && *binder == nullptr ? UNEXPECTED_NULL : err;
}

}  // namespace hardware
}  // namespace android
