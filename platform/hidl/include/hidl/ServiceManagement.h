// Service registry: binders registered under an interface descriptor and an
// instance name, found again from any process that uses the same registry
// directory (HIDL_REGISTRY_DIR, read at every call).
#pragma once
#include <cstdint>
#include <string>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <utils/Errors.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

// Told about registrations of one descriptor and instance.
struct IServiceNotification : virtual public ::android::RefBase {
  virtual ::android::hardware::Return<void> onRegistration(const ::android::hardware::hidl_string& fqName,
                                                           const ::android::hardware::hidl_string& name,
                                                           bool preexisting) = 0;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl

namespace hardware {
namespace details {

// The registry directory: HIDL_REGISTRY_DIR, or /tmp/hidl-registry-<uid>.
// Created (mode 0700, last component only) when missing by the functions
// below, which use it only when it is a directory of the effective user that
// group and others cannot write (else they log why and fail).
std::string registryDir();

// Enters (or replaces) the binder under descriptor/instance; the binder is
// exported from this process. Fails when the registry cannot be written.
status_t registerAsServiceInternal(const sp<IBinder>& binder, const std::string& descriptor,
                                   const std::string& instance);

// The registered binder, or null when there is none or its process is gone.
// With wait, waits (up to HIDL_SERVICE_WAIT_MS, default 5000 ms) for a live
// registration to appear.
sp<IBinder> getRawServiceInternal(const std::string& descriptor, const std::string& instance, bool wait);

// A local implementation registered under descriptor/instance by this
// process (what a same-process lookup asking for the stub gets).
sp<IBinder> getLocalServiceInternal(const std::string& descriptor, const std::string& instance);

// Calls notification->onRegistration for the current registration (as
// preexisting) and for every later one, from a thread of the layer.
bool registerForNotificationsInternal(const std::string& descriptor, const std::string& instance,
                                      const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);

}  // namespace details
}  // namespace hardware
}  // namespace android
