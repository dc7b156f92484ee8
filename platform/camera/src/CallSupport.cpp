/*
 * Answers both base queries from the given descriptor, running cb before returning; the chain
 * lists the derived interface before IBase.
 */
#include <camera_hal/CallSupport.h>

namespace camera_hal {

Return<void> reportChain(const char* descriptor, IBase::interfaceChain_cb cb) {
  cb(hidl_vec<hidl_string>{hidl_string(descriptor), hidl_string(IBase::descriptor)});
  return Return<void>();
}

Return<void> reportDescriptor(const char* descriptor, IBase::interfaceDescriptor_cb cb) {
  cb(hidl_string(descriptor));
  return Return<void>();
}

}  // namespace camera_hal
