// The entry points are found under their standard names by a lookup through
// the dynamic loader, in the library itself, with and without a version.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Lookup, EntryPointsAreFoundByTheirStandardNames) {
  void* library = dlopen(TARV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  struct Case {
    const char* name;
    const char* version;
  };
  const Case cases[] = {
      {"clSetCommandQueueProperty", "OPENCL_1.0"},
      {"clEnqueueWriteBufferRect", "OPENCL_1.1"},
      {"clEnqueueSVMMap", "OPENCL_2.0"},
      {"clImportMemoryARM", "TARV_1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* plain = dlsym(library, c.name);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dlvsym(library, c.name, c.version), plain);
    Dl_info info{};
    ASSERT_NE(dladdr(plain, &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), TARV_LIBRARY);
  }
  // The two extension-address queries are not among the exports.
  EXPECT_EQ(dlsym(library, "clGetExtensionFunctionAddress"), nullptr);
  EXPECT_EQ(dlsym(library, "clGetExtensionFunctionAddressForPlatform"), nullptr);
}

}  // namespace
