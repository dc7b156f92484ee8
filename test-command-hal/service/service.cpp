// zevorana.hardware.plix@1.0-service: registers ZevPlix as instance "default"
// and serves it on the main thread.
#define LOG_TAG "zevorana.hardware.plix@1.0-service"

#include <hidl/HidlTransportSupport.h>
#include <log/log.h>

#include "ZevPlix.h"

using ::android::sp;
using ::zevorana::hardware::plix::V1_0::IZevPlix;
using ::zevorana::hardware::plix::V1_0::implementation::ZevPlix;

int main() {
  sp<IZevPlix> service = new ZevPlix();
  ::android::hardware::configureRpcThreadpool(1, true);
  // Registration comes after the thread pool is configured, so the pool settings are in place
  // before a client can find the service.
  if (service->registerAsService("default") != ::android::OK) {
    ALOGE("Cannot register ZevPlix HAL service");
    return 1;
  }
  ALOGI("Registered ZevPlix HAL service success!");
  ::android::hardware::joinRpcThreadpool();
  // joinRpcThreadpool keeps this thread serving calls and does not normally return.
  return 0;
}
