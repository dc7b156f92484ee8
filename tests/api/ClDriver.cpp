/*
 * Fills the function pointers of the header's list by name; a missing one stays null and turns the
 * answer false without stopping the rest.
 */
#include "ClDriver.h"

#include <dlfcn.h>

namespace apitest {

bool ClDriver::Load() {
  void* loader = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!loader) return false;
  bool complete = true;
#define API_CL_LOOKUP(name)                                         \
  name = reinterpret_cast<decltype(&::name)>(dlsym(loader, #name)); \
  complete = complete && name != nullptr;
  API_CL_FUNCTIONS(API_CL_LOOKUP)
#undef API_CL_LOOKUP
  return complete;
}

}  // namespace apitest
