// Call results of the hardware binder: Status and Return<T>.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include <utils/Errors.h>

namespace android {
namespace hardware {

// Outcome of a call: an exception code, plus a status_t that counts only when that code is
// EX_TRANSACTION_FAILED.
class Status {
 public:
  enum Exception : int32_t {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_NETWORK_MAIN_THREAD = -6,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_HAS_REPLY_HEADER = -128,
    EX_TRANSACTION_FAILED = -129,
  };

  Status() = default;
  static Status ok() { return Status(); }
  static Status fromExceptionCode(int32_t exceptionCode, const char* message = nullptr);
  // OK gives success, anything else a failed transaction carrying the status.
  static Status fromStatusT(status_t status);

  bool isOk() const { return mException == EX_NONE; }
  int32_t exceptionCode() const { return mException; }
  // OK here does not mean success: with EX_NULL_POINTER, isOk() is false while this still returns
  // OK. Check isOk() first.
  status_t transactionError() const { return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK; }
  const std::string& exceptionMessage() const { return mMessage; }
  std::string description() const;

 private:
  int32_t mException = EX_NONE;
  status_t mErrorCode = OK;
  std::string mMessage;
};

namespace details {
class return_status {
 public:
  return_status() = default;
  return_status(const Status& s) : mStatus(s) {}
  bool isOk() const { return mStatus.isOk(); }
  bool isDeadObject() const {
    // Only a failed transaction can carry DEAD_OBJECT, so other exceptions answer false.
    return mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED && mStatus.transactionError() == DEAD_OBJECT;
  }
  const Status& getStatus() const { return mStatus; }
  std::string description() const { return mStatus.description(); }

 protected:
  // Using the value of a failed call is a programming error: it ends the process.
  void assertOk() const;

 private:
  Status mStatus;
};
}  // namespace details

// Either a value or a failed status. Both constructors are implicit, so a method can return a
// plain T or a Status directly.
template <typename T>
class Return : public details::return_status {
 public:
  Return(T v) : mVal(std::move(v)) {}
  // The value is value-initialized, so T must be default-constructible; an ok status passed here
  // yields success with that default value.
  Return(const Status& s) : details::return_status(s), mVal() {}

  // Reads the result without the check in the conversion below, so a failed call yields t instead
  // of ending the process.
  T withDefault(T t) const { return isOk() ? mVal : t; }
  operator T() const {
    assertOk();
    return mVal;
  }

 private:
  T mVal;
};

// With no value to convert, nothing forces a check here: a failure goes unnoticed unless the
// caller asks isOk().
template <>
class Return<void> : public details::return_status {
 public:
  Return() = default;
  Return(const Status& s) : details::return_status(s) {}
};

// Lets a method with no result report success with "return Void();".
inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android
