/*
 * Builds the status values that calls return, turns them into text for logs, and ends the process
 * when a failed result is used as a value.
 */
#include <hidl/Status.h>

#include <android/log.h>

#include <cstdlib>

namespace android {
namespace hardware {

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
  Status s;
  s.mException = exceptionCode;
  // An exception code brings no status_t with it, so the general FAILED_TRANSACTION stands in;
  // fromStatusT keeps the exact error.
  if (exceptionCode == EX_TRANSACTION_FAILED) s.mErrorCode = FAILED_TRANSACTION;
  if (message) s.mMessage = message;
  return s;
}

Status Status::fromStatusT(status_t status) {
  Status s;
  if (status != OK) {
    s.mException = EX_TRANSACTION_FAILED;
    s.mErrorCode = status;
  }
  return s;
}

std::string Status::description() const {
  if (mException == EX_NONE) return "No error";
  std::string text = "Status(" + std::to_string(mException) + ")";
  if (mException == EX_TRANSACTION_FAILED) text += ": transaction error " + std::to_string(mErrorCode);
  if (!mMessage.empty()) text += ": " + mMessage;
  return text;
}

namespace details {
void return_status::assertOk() const {
  if (isOk()) return;
  __android_log_print(ANDROID_LOG_FATAL, "HidlStatus", "Attempted to retrieve value from failed HIDL call: %s",
                      description().c_str());
  // Logging at fatal level does not end the process by itself.
  std::abort();
}
}  // namespace details

}  // namespace hardware
}  // namespace android
