// The message body of a hardware-binder call: a byte buffer written and read
// in order. Reads are const and advance a read position.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace android {
namespace hardware {

class IBinder;
typedef IBinder IHwBinder;

class Parcel {
 public:
  Parcel() = default;

  const uint8_t* data() const { return mData.data(); }
  size_t dataSize() const { return mData.size(); }
  size_t dataPosition() const { return mPos; }
  size_t dataAvail() const { return mData.size() - mPos; }
  void setDataPosition(size_t pos) const { mPos = pos <= mData.size() ? pos : mData.size(); }
  void setData(const uint8_t* data, size_t size);

  status_t writeInterfaceToken(const char* interface);
  // False when the next value is not the given interface token.
  bool enforceInterface(const char* interface) const;

  status_t writeInt8(int8_t v) { return writeScalar(v); }
  status_t writeUint8(uint8_t v) { return writeScalar(v); }
  status_t writeInt16(int16_t v) { return writeScalar(v); }
  status_t writeUint16(uint16_t v) { return writeScalar(v); }
  status_t writeInt32(int32_t v) { return writeScalar(v); }
  status_t writeUint32(uint32_t v) { return writeScalar(v); }
  status_t writeInt64(int64_t v) { return writeScalar(v); }
  status_t writeUint64(uint64_t v) { return writeScalar(v); }
  status_t writeFloat(float v) { return writeScalar(v); }
  status_t writeDouble(double v) { return writeScalar(v); }
  status_t writeBool(bool v) { return writeScalar<uint8_t>(v ? 1 : 0); }

  status_t readInt8(int8_t* v) const { return readScalar(v); }
  status_t readUint8(uint8_t* v) const { return readScalar(v); }
  status_t readInt16(int16_t* v) const { return readScalar(v); }
  status_t readUint16(uint16_t* v) const { return readScalar(v); }
  status_t readInt32(int32_t* v) const { return readScalar(v); }
  status_t readUint32(uint32_t* v) const { return readScalar(v); }
  status_t readInt64(int64_t* v) const { return readScalar(v); }
  status_t readUint64(uint64_t* v) const { return readScalar(v); }
  status_t readFloat(float* v) const { return readScalar(v); }
  status_t readDouble(double* v) const { return readScalar(v); }
  status_t readBool(bool* v) const;

  // Raw bytes without length.
  status_t write(const void* data, size_t size);
  status_t read(void* out, size_t size) const;
  // Points at the next size bytes inside the parcel (valid while it lives).
  status_t readInplace(size_t size, const void** out) const;

  // A possibly-null buffer with its length: present flag, 64-bit size, bytes.
  status_t writeBuffer(const void* data, size_t size);
  status_t writeNullBuffer();
  // *data is null for a null buffer; otherwise it points into the parcel.
  status_t readBuffer(const void** data, size_t* size) const;

  status_t writeString(const std::string& s);
  status_t readString(std::string* s) const;

  // A binder object: a local one is exported so other processes can call it;
  // a proxy passes on the address of the object it refers to.
  status_t writeStrongBinder(const sp<IBinder>& binder);
  status_t readStrongBinder(sp<IBinder>* binder) const;
  status_t readNullableStrongBinder(sp<IBinder>* binder) const;

 private:
  template <typename T>
  status_t writeScalar(T v) {
    static_assert(std::is_arithmetic<T>::value, "scalar");
    return write(&v, sizeof(v));
  }
  template <typename T>
  status_t readScalar(T* v) const {
    return read(v, sizeof(*v));
  }

  std::vector<uint8_t> mData;
  mutable size_t mPos = 0;
};

}  // namespace hardware
}  // namespace android
