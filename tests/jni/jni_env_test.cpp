// The scoped JNI environment on attached and unattached threads.
#include <android/log.h>
#include <gtest/gtest.h>
#include <log/capture.h>

#include <thread>

#include "JniEnv.h"
#include "TestJvm.h"

using camera_desktop_jni_helper::JniEnv;

namespace {

// Checks a scoped JNI environment from two sides: the pointer it hands out, and the VM's own
// GetEnv answer, which reports a thread's state without attaching it. The fixture points the
// global cached VM at the test VM before each test, because JniEnv takes its VM from that global
// and not from an argument. One test clears the global, and the next SetUp sets it again.
jint EnvState(JavaVM* vm) {
  JNIEnv* env = nullptr;
  return vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
}

class JniEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    vm_ = jni_test::TestJvm();
    ASSERT_NE(vm_, nullptr);
    gCachedJavaVm = vm_;
  }
  JavaVM* vm_ = nullptr;
};

TEST_F(JniEnvTest, AttachesAnUnknownThreadForTheScopeOnly) {
  // JNI_OK is 0, so both start at -1, which neither expectation accepts: JNI_EDETACHED is -2.
  jint inside = JNI_OK - 1;
  jint after = JNI_OK - 1;
  bool hadEnv = false;
  std::thread([&] {
    {
      JniEnv env(256);
      hadEnv = env.getJNIEnv() != nullptr;
      inside = EnvState(vm_);
    }
    after = EnvState(vm_);
  }).join();
  EXPECT_TRUE(hadEnv);
  EXPECT_EQ(inside, JNI_OK);
  EXPECT_EQ(after, JNI_EDETACHED);
}

TEST_F(JniEnvTest, LeavesAnAttachedThreadAttachedAndFreesItsLocalFrame) {
  JNIEnv* outer = jni_test::CurrentEnv();
  ASSERT_NE(outer, nullptr);
  jobject kept = outer->NewStringUTF("outer");
  {
    JniEnv env(128);
    ASSERT_EQ(env.getJNIEnv(), outer);
    for (int i = 0; i < 100; ++i) env.getJNIEnv()->NewStringUTF("local");
  }
  EXPECT_EQ(EnvState(vm_), JNI_OK);
  // kept was made before the scope opened, so closing the scope must not free it.
  EXPECT_EQ(outer->GetObjectRefType(kept), JNILocalRefType);
  outer->DeleteLocalRef(kept);
}

TEST_F(JniEnvTest, WithoutAVmGivesNoEnvironmentAndSaysSo) {
  gCachedJavaVm = nullptr;
  platform_log::StartCapture();
  {
    JniEnv env(256);
    EXPECT_EQ(env.getJNIEnv(), nullptr);
  }
  const auto logged = platform_log::Captured();
  platform_log::StopCapture();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(logged[0].tag, "JniEnv");
  EXPECT_EQ(logged[0].text, "JniEnv: missing Java VM");
  EXPECT_EQ(logged[1].text, "~JniEnv: missing Java VM");
}

}  // namespace
