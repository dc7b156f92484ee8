// One Java VM per test program, created on first use from the main thread.
#pragma once
#include <jni.h>

#include <string>
#include <vector>

namespace jni_test {

// The VM of this process; the creating thread stays attached. Extra options
// (for example -Djava.class.path=...) are taken on the first call only. The
// VM keeps no performance-data file (in /tmp/hsperfdata_USER), which would
// stay behind: the VM is never destroyed.
inline JavaVM* TestJvm(const std::vector<std::string>& options = {}) {
  static JavaVM* vm = [&options] {
    std::vector<std::string> all = {"-Xcheck:jni", "-Xrs", "-XX:-UsePerfData"};
    all.insert(all.end(), options.begin(), options.end());
    std::vector<JavaVMOption> vmOptions;
    for (std::string& o : all) vmOptions.push_back(JavaVMOption{&o[0], nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_6;
    args.nOptions = static_cast<jint>(vmOptions.size());
    args.options = vmOptions.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    return JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) == JNI_OK ? created : nullptr;
  }();
  return vm;
}

// The calling thread's environment; null when the thread is not attached.
inline JNIEnv* CurrentEnv() {
  JNIEnv* env = nullptr;
  JavaVM* vm = TestJvm();
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    return nullptr;
  }
  return env;
}

}  // namespace jni_test
