#include "cl/SelfLibrary.h"

#include <dlfcn.h>

namespace VQ {

namespace {

// The load address of the object that holds this code.
const void* ThisBase() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&OutsideThisLibrary), &info) ? info.dli_fbase : nullptr;
}

}  // namespace

bool IsThisLibrary(void* handle) {
  Dl_info info{};
  if (!handle || !dladdr(reinterpret_cast<void*>(&OutsideThisLibrary), &info) || !info.dli_fname) return false;
  // The loader hands out one handle per loaded object, whatever name or
  // link reached it.
  void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!self) return false;
  dlclose(self);
  return self == handle;
}

void* OutsideThisLibrary(void* address) {
  if (!address) return nullptr;
  Dl_info info{};
  if (dladdr(address, &info) && info.dli_fbase && info.dli_fbase == ThisBase()) return nullptr;
  return address;
}

}  // namespace VQ
