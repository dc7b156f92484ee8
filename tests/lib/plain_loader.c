/* A process that knows nothing of the platform stand-ins loads the library
   by path and logs through it: the lines reach standard error. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  void (*print)(unsigned long long, const char*, const char*, unsigned long, const char*, ...) = (void (*)(
      unsigned long long, const char*, const char*, unsigned long, const char*, ...))dlsym(lib, "VQDebug_Printf");
  if (!print) return 1;
  print(2, 0, "/x/plain.c", 9, "hello %d", 3);
  return 0;
}
