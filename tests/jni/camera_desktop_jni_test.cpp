// The bridge inside a real Java VM, talking to the service double in another
// process.
#include <android/log.h>
#include <android/native_window_jni.h>
#include <android_runtime/android_view_Surface.h>
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <log/capture.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ServiceDouble.h"
#include "TempFolder.h"
#include "TestJvm.h"

namespace {

using jni_test::CurrentEnv;
using jni_test::Hex;
using jni_test::ServiceDouble;
using namespace std::chrono_literals;

constexpr char kV1Class[] = "com/zevorana/hardware/camera/desktop/CameraDesktopHelper";
constexpr char kV2Class[] = "com/zevorana/hardware/camera/desktop/V2/CameraDesktopHelperV2";

// TestJvm takes options on its first call only, so the class and library paths must be passed here
// before CurrentEnv calls it without options. The fixture's SetUp does this ahead of every test
// body.
JNIEnv* Env() {
  static JavaVM* vm = jni_test::TestJvm({"-Djava.class.path=" TEST_JAR, "-Djava.library.path=" BRIDGE_DIR});
  (void)vm;
  return CurrentEnv();
}

// A null reference becomes "<null>", so a null reply cannot pass for an empty one. The characters
// are modified UTF-8, which differs from real UTF-8 outside the basic plane; ToU16 is the one to
// use for such text.
std::string ToStd(JNIEnv* env, jobject s) {
  if (s == nullptr) return "<null>";
  const char* chars = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string text(chars);
  env->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
  return text;
}

// Java strings of any content, from UTF-16.
jstring JString(JNIEnv* env, const std::u16string& text) {
  return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

// Copies the UTF-16 units unchanged, so a character outside the basic plane stays a pair of two
// units. The reference must not be null.
std::u16string ToU16(JNIEnv* env, jobject s) {
  const jsize n = env->GetStringLength(static_cast<jstring>(s));
  std::u16string text(static_cast<size_t>(n), u'\0');
  env->GetStringRegion(static_cast<jstring>(s), 0, n, reinterpret_cast<jchar*>(&text[0]));
  return text;
}

// A Java helper object (either version) driven through its Java methods.
class JavaHelper {
 public:
  // The first version has a constructor without arguments, so clientType has no effect when v1 is
  // true. The references are made global because a test may use object() and clazz() on another
  // thread, where local references are not valid.
  JavaHelper(JNIEnv* env, bool v1, int clientType) : mEnv(env), mV1(v1) {
    jclass clazz = env->FindClass(v1 ? kV1Class : kV2Class);
    mClass = static_cast<jclass>(env->NewGlobalRef(clazz));
    jobject object = v1 ? env->NewObject(clazz, env->GetMethodID(clazz, "<init>", "()V"))
                        : env->NewObject(clazz, env->GetMethodID(clazz, "<init>", "(I)V"), clientType);
    mObject = env->NewGlobalRef(object);
    jobject script = env->GetObjectField(
        mObject, env->GetFieldID(clazz, "script", "Lcom/zevorana/hardware/camera/desktop/CallbackScript;"));
    mScript = env->NewGlobalRef(script);
    mScriptClass = static_cast<jclass>(env->NewGlobalRef(env->GetObjectClass(script)));
  }
  ~JavaHelper() {
    // A test may have called deInit already; the native side is torn down here only while mHandle
    // is still nonzero.
    if (handle() != 0) deInit();
    mEnv->DeleteGlobalRef(mScriptClass);
    mEnv->DeleteGlobalRef(mScript);
    mEnv->DeleteGlobalRef(mObject);
    mEnv->DeleteGlobalRef(mClass);
  }

  jlong handle() { return mEnv->GetLongField(mObject, mEnv->GetFieldID(mClass, "mHandle", "J")); }
  void deInit() { callVoid("deInit", "()V"); }
  // NewStringUTF expects modified UTF-8, so this form suits plain ASCII commands. Other text goes
  // through setCommandsRaw as a ready Java string.
  std::string setCommands(const std::string& command) {
    return ToStd(mEnv,
                 call("setCommands", "(Ljava/lang/String;)Ljava/lang/String;", mEnv->NewStringUTF(command.c_str())));
  }
  jobject setCommandsRaw(jstring command) {
    return call("setCommands", "(Ljava/lang/String;)Ljava/lang/String;", command);
  }
  void setSurface(jobject surface) {
    callVoid(mV1 ? "setOutputSurface" : "setSurface", "(Landroid/view/Surface;)V", surface);
  }
  jobject getSurface() { return call("getSurface", "()Landroid/view/Surface;"); }
  void setMode(int mode) { mEnv->CallVoidMethod(mScript, mEnv->GetMethodID(mScriptClass, "setMode", "(I)V"), mode); }
  std::string lastCommand() {
    return ToStd(
        mEnv, mEnv->CallObjectMethod(mScript, mEnv->GetMethodID(mScriptClass, "lastCommand", "()Ljava/lang/String;")));
  }
  std::u16string lastCommandU16() {
    return ToU16(
        mEnv, mEnv->CallObjectMethod(mScript, mEnv->GetMethodID(mScriptClass, "lastCommand", "()Ljava/lang/String;")));
  }
  // The J in the signature needs a 64-bit value and variadic arguments are not converted to it,
  // hence jlong{5000} and not a plain 5000.
  bool awaitCalls(int n) {
    return mEnv->CallBooleanMethod(mScript, mEnv->GetMethodID(mScriptClass, "awaitCalls", "(IJ)Z"), n, jlong{5000});
  }
  void release() { mEnv->CallVoidMethod(mScript, mEnv->GetMethodID(mScriptClass, "release", "()V")); }
  jobject object() { return mObject; }
  jclass clazz() { return mClass; }

 private:
  // A pending Java exception fails the test and is then cleared, because most JNI functions must
  // not be called while one is pending. The returned local reference lasts until TearDown pops the
  // frame.
  template <typename... A>
  jobject call(const char* name, const char* sig, A... args) {
    jobject r = mEnv->CallObjectMethod(mObject, mEnv->GetMethodID(mClass, name, sig), args...);
    EXPECT_FALSE(mEnv->ExceptionCheck());
    mEnv->ExceptionClear();
    return r;
  }
  template <typename... A>
  void callVoid(const char* name, const char* sig, A... args) {
    mEnv->CallVoidMethod(mObject, mEnv->GetMethodID(mClass, name, sig), args...);
    EXPECT_FALSE(mEnv->ExceptionCheck());
    mEnv->ExceptionClear();
  }

  // Belongs to the thread that built the helper; the methods of this class must be called on that
  // thread.
  JNIEnv* mEnv;
  bool mV1;
  jclass mClass;
  jobject mObject;
  jobject mScript;
  jclass mScriptClass;
};

// Modes of CallbackScript.
enum { kEcho = 0, kNull = 1, kThrow = 2, kSend = 3, kBlock = 4 };

// Tag and text must match in full. A negative prio accepts a line of whatever priority.
bool Logged(const std::string& tag, const std::string& text, int prio = -1) {
  for (const auto& e : platform_log::Captured()) {
    if (e.tag == tag && e.text == text && (prio < 0 || e.prio == prio)) return true;
  }
  return false;
}

size_t CountLogged(const std::string& text) {
  size_t n = 0;
  for (const auto& e : platform_log::Captured()) n += e.text == text;
  return n;
}

// Waits (bounded) until `count` lines with the text were logged.
bool AwaitLogged(const std::string& text, size_t count = 1, std::chrono::milliseconds timeout = 5s) {
  // The count covers everything since the capture started, not just new lines. A caller waiting
  // for further ones adds the number already there, as in before + 3.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (CountLogged(text) < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The registry the service double and the bridge meet in: a folder of the
// test program's own, set once and removed when the program ends (a
// bridge's reconnecting thread may still look it up after its test).
void UseOwnRegistry() {
  static TempFolder folder("camera-registry");
  static const int set = setenv("HIDL_REGISTRY_DIR", folder.Path().c_str(), 1);
  (void)set;
}

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    UseOwnRegistry();
    env_ = Env();
    ASSERT_NE(env_, nullptr);
    env_->PushLocalFrame(256);
    platform_log::StartCapture();
    ASSERT_TRUE(service_.start());
  }
  void TearDown() override {
    service_.kill();
    platform_log::StopCapture();
    env_->PopLocalFrame(nullptr);
  }

  // A Java Surface over a producer of this process named `name`.
  jobject ClientSurface(const std::string& name) {
    return android_view_Surface_createFromIGraphicBufferProducer(env_,
                                                                 new android::BufferQueueProducer(name, 320, 240));
  }

  JNIEnv* env_ = nullptr;
  ServiceDouble service_;
};

TEST_F(BridgeTest, RegistersItsClientTypeAndRemovesItOnDeInit) {
  {
    // Locals are destroyed in reverse order, so at the end of this block v1 leaves first. That is
    // why "unregistered 0" is expected before "unregistered 1".
    JavaHelper v2(env_, false, 1);
    EXPECT_NE(v2.handle(), 0);
    EXPECT_EQ(service_.next("registered"), "registered 1");
    JavaHelper v1(env_, true, 0);
    EXPECT_EQ(service_.next("registered"), "registered 0");
  }
  EXPECT_EQ(service_.next("unregistered"), "unregistered 0");
  EXPECT_EQ(service_.next("unregistered"), "unregistered 1");
  EXPECT_TRUE(Logged("ZevCameraDesktopJniHelper", "Calling ~ZevCameraDesktopJniHelper done"));
}

TEST_F(BridgeTest, CommandsFromJavaCarryTheirClientTypeAndUtf8) {
  JavaHelper v2(env_, false, 7);
  EXPECT_EQ(v2.setCommands("zoom=2"), "ack:zoom=2");
  EXPECT_EQ(service_.next("command"), "command 7 " + Hex("zoom=2"));

  // Text outside the basic plane reaches the service as real UTF-8 both ways.
  jobject reply = v2.setCommandsRaw(JString(env_, u"\u00E9\U0001F600"));
  // U+1F600 is the pair D83D DE00 in Java. Modified UTF-8 would encode each half by itself, as ED
  // A0 BD ED B8 80, while real UTF-8 has the four bytes F0 9F 98 80 expected here.
  EXPECT_EQ(service_.next("command"), "command 7 " + Hex("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(ToU16(env_, reply), u"ack:\u00E9\U0001F600");

  // The first version sends its commands as client type 2.
  JavaHelper v1(env_, true, 0);
  EXPECT_EQ(v1.setCommands("x"), "ack:x");
  EXPECT_EQ(service_.next("command"), "command 2 " + Hex("x"));
}

TEST_F(BridgeTest, InvalidUtf8FromTheServiceIsReplacedNotTrusted) {
  JavaHelper v2(env_, false, 1);
  // FF cannot start a sequence and becomes one U+FFFD; C0 and 80 are each invalid here and become
  // two more. The literal is split because B is a hex digit and would otherwise be read as part of
  // the \xFF escape.
  service_.command("answer " + Hex("A\xFF"
                                   "B\xC0\x80"));
  ASSERT_EQ(service_.next("answer"), "answer set");
  jobject reply = v2.setCommandsRaw(env_->NewStringUTF("q"));
  EXPECT_EQ(ToU16(env_, reply), u"A\uFFFDB\uFFFD\uFFFD");

  // E2 82 is the start of a three-byte sequence that breaks off, and the two bytes together become
  // a single U+FFFD. The echoed reply carries it back as EF BF BD.
  service_.command("send 1 " + Hex("x\xE2\x82"));
  EXPECT_EQ(service_.next("reply"), "reply 1 " + Hex("echo:x\xEF\xBF\xBD"));
  EXPECT_EQ(v2.lastCommandU16(), u"x\uFFFD");
}

// expectedReply is plain text that the test turns into hex; an empty one means the service still
// gets a reply, with nothing after the client type. The name becomes part of the test name, so it
// may hold only letters, digits and underscores.
struct CallbackCase {
  const char* name;
  int mode;
  std::string expectedReply;
};

class CallbackTest : public BridgeTest, public testing::WithParamInterface<CallbackCase> {};

// Commands from a thread of the service reach Java on a thread the VM never
// saw; every way the handler can answer gives the service a string.
TEST_P(CallbackTest, ServiceCommandIsAnsweredByJava) {
  JavaHelper v2(env_, false, 3);
  ASSERT_EQ(service_.next("registered"), "registered 3");
  v2.setMode(GetParam().mode);
  service_.command("send 3 " + Hex("ping"));
  EXPECT_EQ(service_.next("reply"), "reply 3 " + Hex(GetParam().expectedReply));
  EXPECT_EQ(v2.lastCommand(), "ping");
  // The helper still works afterwards (no exception left pending).
  v2.setMode(kEcho);
  service_.command("send 3 " + Hex("again"));
  EXPECT_EQ(service_.next("reply"), "reply 3 " + Hex("echo:again"));
}

// In the kSend case the handler first sends "nested:ping" as a command of its own. The service
// answers "ack:nested:ping", and the handler returns that with "sent:" in front.
INSTANTIATE_TEST_SUITE_P(Modes, CallbackTest,
                         testing::Values(CallbackCase{"Echo", kEcho, "echo:ping"},
                                         CallbackCase{"NullAnswer", kNull, ""}, CallbackCase{"Throws", kThrow, ""},
                                         CallbackCase{"SendsACommandFirst", kSend, "sent:ack:nested:ping"}),
                         [](const testing::TestParamInfo<CallbackCase>& c) { return c.param.name; });

// The Java handler sends a command while the helper is being destroyed on
// another thread: destruction waits for the handler without holding a lock
// the handler needs.
TEST_F(BridgeTest, HandlerSendingDuringDeInitDoesNotDeadlock) {
  JavaHelper v2(env_, false, 1);
  ASSERT_EQ(service_.next("registered"), "registered 1");
  v2.setMode(kBlock);
  service_.command("send 1 " + Hex("late"));
  // The handler must be inside Java before destruction starts, or there would be nothing for
  // deInit to wait for.
  ASSERT_TRUE(v2.awaitCalls(1));
  // deInit blocks until the handler returns, so it needs its own thread, and that thread needs its
  // own JNIEnv. It therefore makes the call through the global references and not through
  // v2.deInit(), which uses the main thread's environment.
  std::thread deInit([&] {
    JNIEnv* env = nullptr;
    jni_test::TestJvm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    env->CallVoidMethod(v2.object(), env->GetMethodID(v2.clazz(), "deInit", "()V"));
    jni_test::TestJvm()->DetachCurrentThread();
  });
  // Releasing the handler only after this line is logged makes its nested command run while the
  // destructor is under way. An earlier release could let it finish first and the test would show
  // nothing.
  ASSERT_TRUE(AwaitLogged("Calling ~ZevCameraDesktopJniHelper"));
  v2.release();
  EXPECT_EQ(service_.next("reply"), "reply 1 " + Hex("sent:ack:nested:late"));
  // The join comes before v2 goes out of scope, as its destructor reads the handle that the thread
  // is working on.
  deInit.join();
  EXPECT_EQ(service_.next("unregistered"), "unregistered 1");
}

TEST_F(BridgeTest, ThrowingCallbackIsClearedAndLogged) {
  JavaHelper v2(env_, false, 1);
  v2.setMode(kThrow);
  service_.command("send 1 " + Hex("boom"));
  // An empty answer is an empty hex string, so the line ends right after the space.
  EXPECT_EQ(service_.next("reply"), "reply 1 ");
  EXPECT_TRUE(Logged("ZevCameraDesktopJniHelper", "handleCommand: Java callback threw an exception"));
}

TEST_F(BridgeTest, SurfacesTravelBothWays) {
  JavaHelper v2(env_, false, 1);
  // A surface of this process reaches the service through the wrapper.
  v2.setSurface(ClientSurface("client-a"));
  EXPECT_EQ(service_.next("setsurface"), "setsurface 1 " + Hex("client-a"));
  // With a zero timeout next() looks only at lines that have already arrived; a second setsurface
  // line among them would fail this.
  EXPECT_EQ(service_.next("setsurface", 0ms), "");

  // Getting it back gives a Surface whose window reaches the same producer.
  jobject back = v2.getSurface();
  ASSERT_NE(back, nullptr);
  ANativeWindow* window = ANativeWindow_fromSurface(env_, back);
  ASSERT_NE(window, nullptr);
  int width = 0;
  // ClientSurface gives its producer a size of 320 by 240, so a width of 320 shows that the window
  // reaches that producer.
  EXPECT_EQ(window->query(window, NATIVE_WINDOW_WIDTH, &width), 0);
  EXPECT_EQ(width, 320);
  // ANativeWindow_fromSurface returns the window with a reference held for the caller, which has
  // to be given back.
  ANativeWindow_release(window);

  // A null surface clears it, and then there is nothing to get.
  v2.setSurface(nullptr);
  EXPECT_EQ(service_.next("setsurface"), "setsurface 1 none");
  EXPECT_EQ(v2.getSurface(), nullptr);
  EXPECT_TRUE(Logged("ZevCameraDesktopJni", "Unable to get surface for client", ANDROID_LOG_ERROR));
}

TEST_F(BridgeTest, ServiceSurfaceComesBackAsItsOwnProducer) {
  JavaHelper v2(env_, false, 4);
  jobject fromService = v2.getSurface();
  ASSERT_NE(fromService, nullptr);
  ANativeWindow* window = ANativeWindow_fromSurface(env_, fromService);
  ASSERT_NE(window, nullptr);
  int type = -1;
  int height = 0;
  EXPECT_EQ(window->query(window, NATIVE_WINDOW_CONCRETE_TYPE, &type), 0);
  EXPECT_EQ(type, NATIVE_WINDOW_SURFACE);
  EXPECT_EQ(window->query(window, NATIVE_WINDOW_HEIGHT, &height), 0);
  // Producers made by ClientSurface are 240 high, so 480 tells the service's own producer apart
  // from one of this process.
  EXPECT_EQ(height, 480);
  ANativeWindow_release(window);
  // Handing that Surface over passes the service's producer itself, unwrapped.
  v2.setSurface(fromService);
  EXPECT_EQ(service_.next("setsurface"), "setsurface 4 " + Hex("double-4"));
}

// A window that is not a Surface.
struct PlainWindow : ANativeWindow {
  // Starts at 1 for the test that owns the window on its stack. incRef and decRef only count and
  // do not delete, so the final value shows whether the bridge balanced its references.
  std::atomic<int> refs{1};
  PlainWindow() {
    query = [](const ANativeWindow*, int what, int* value) {
      *value = what == NATIVE_WINDOW_CONCRETE_TYPE ? NATIVE_WINDOW_FRAMEBUFFER : 0;
      return 0;
    };
    incRef = [](ANativeWindow* w) { ++static_cast<PlainWindow*>(w)->refs; };
    decRef = [](ANativeWindow* w) { --static_cast<PlainWindow*>(w)->refs; };
  }
};

TEST_F(BridgeTest, WindowNotBackedBySurfaceClearsTheSurfaceAndIsReleased) {
  JavaHelper v1(env_, true, 0);
  PlainWindow window;
  jclass clazz = env_->FindClass("android/view/Surface");
  // The Surface constructor taking a long stores the pointer as its native window, which lets a
  // window of another kind reach the bridge through an ordinary Java object.
  jobject surface = env_->NewObject(clazz, env_->GetMethodID(clazz, "<init>", "(J)V"),
                                    static_cast<jlong>(reinterpret_cast<intptr_t>(&window)));
  v1.setSurface(surface);
  // An unsuitable window is passed on as no surface at all, the same "none" that a null surface
  // gives.
  EXPECT_EQ(service_.next("setsurface"), "setsurface 0 none");
  EXPECT_TRUE(Logged("ZevCameraDesktopJni", "Error: ANativeWindow is not backed by Surface!", ANDROID_LOG_ERROR));
  EXPECT_EQ(window.refs.load(), 1);
}

TEST_F(BridgeTest, ReconnectsAfterTheServiceDies) {
  JavaHelper v2(env_, false, 5);
  ASSERT_EQ(service_.next("registered"), "registered 5");
  service_.kill();
  // Waiting for this line ensures that the helper has noticed the death before a new service
  // appears.
  ASSERT_TRUE(AwaitLogged("Service death, disconnect"));
  // start() skips the lines of the earlier run, so the "registered 5" expected next can only come
  // from the new process.
  ASSERT_TRUE(service_.start());
  // The reconnect thread finds the new service and registers again.
  EXPECT_EQ(service_.next("registered"), "registered 5");
  service_.command("send 5 " + Hex("back"));
  EXPECT_EQ(service_.next("reply"), "reply 5 " + Hex("echo:back"));
  EXPECT_EQ(v2.setCommands("hi"), "ack:hi");
}

TEST_F(BridgeTest, GivesUpAfterThreeTriesAndConnectsOnTheNextCall) {
  JavaHelper v2(env_, false, 6);
  ASSERT_EQ(service_.next("registered"), "registered 6");
  // Connecting the first time may already have logged this text, so only the lines beyond this
  // count are tries made after the death.
  const size_t before = CountLogged("Trying to get service");
  service_.kill();
  ASSERT_TRUE(AwaitLogged("Service death, disconnect"));
  const auto died = std::chrono::steady_clock::now();
  ASSERT_TRUE(AwaitLogged("Trying to get service", before + 3));
  // The clock was read after the death had been logged, so the measured time is if anything too
  // short. The lower bound checks that the tries are spaced out and not made back to back.
  EXPECT_GE(std::chrono::steady_clock::now() - died, 1400ms);
  // A command that cannot be delivered returns an empty string, not null, which ToStd would show
  // as "<null>".
  EXPECT_EQ(v2.setCommands("lost"), "");
  EXPECT_TRUE(Logged("ZevCameraDesktopJniHelper", "setCommandTo: Service not available"));
  ASSERT_TRUE(service_.start());
  // No reconnect is awaited here: the call itself has to find the new service and get its answer.
  EXPECT_EQ(v2.setCommands("found"), "ack:found");
  EXPECT_EQ(service_.next("registered"), "registered 6");
}

TEST_F(BridgeTest, HelperWithoutServiceConnectsLater) {
  // SetUp has already started a service, so it has to go before the helper is created.
  service_.kill();
  JavaHelper v2(env_, false, 1);
  EXPECT_TRUE(Logged("ZevCameraDesktopJniHelper", "Got service for camera desktop (nil)"));
  EXPECT_EQ(v2.setCommands("early"), "");
  EXPECT_TRUE(Logged("ZevCameraDesktopJniHelper", "setCommandTo: Service not available", ANDROID_LOG_ERROR));
  ASSERT_TRUE(service_.start());
  EXPECT_EQ(v2.setCommands("late"), "ack:late");
}

TEST_F(BridgeTest, DeInitWhileTheServiceKeepsCalling) {
  for (int round = 0; round < 5; ++round) {
    JavaHelper v2(env_, false, 2);
    ASSERT_EQ(service_.next("registered"), "registered 2");
    // deInit follows without waiting for a reply, so teardown can overlap with the service's
    // calls. The rounds repeat this because the overlap differs from run to run.
    service_.command("spam 2 200");
    v2.deInit();
    EXPECT_EQ(service_.next("spamdone"), "spamdone 2");
  }
}

TEST_F(BridgeTest, NullHandleAndNullStringAreAnswered) {
  JavaHelper v2(env_, false, 1);
  jclass clazz = v2.clazz();
  jmethodID setCommands = env_->GetMethodID(clazz, "nativeSetCommands", "(JILjava/lang/String;)Ljava/lang/String;");
  // The native methods are called directly so that a zero handle can be passed in. The handle is
  // written as jlong{0} because the variadic call needs its full 64 bits.
  jobject reply = env_->CallObjectMethod(v2.object(), setCommands, jlong{0}, 1, env_->NewStringUTF("x"));
  EXPECT_EQ(ToStd(env_, reply), "");
  reply = env_->CallObjectMethod(v2.object(), setCommands, v2.handle(), 1, nullptr);
  EXPECT_EQ(ToStd(env_, reply), "");
  env_->CallVoidMethod(v2.object(), env_->GetMethodID(clazz, "nativeSetSurface", "(JILandroid/view/Surface;)V"),
                       jlong{0}, 1, ClientSurface("unused"));
  EXPECT_EQ(env_->CallObjectMethod(
                v2.object(), env_->GetMethodID(clazz, "nativeGetSurface", "(JI)Landroid/view/Surface;"), jlong{0}, 1),
            nullptr);
  // Capture is started afresh so that lines logged by the calls above do not count towards the
  // single one expected from nativeDeInit.
  platform_log::StartCapture();
  env_->CallVoidMethod(v2.object(), env_->GetMethodID(clazz, "nativeDeInit", "(J)V"), jlong{0});
  const auto logged = platform_log::Captured();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, "Called deinit!");
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(service_.next("command", 0ms), "");
}

TEST_F(BridgeTest, ObjectWithoutTheJavaMethodGetsNoConnection) {
  using InitFn = jlong (*)(JNIEnv*, jobject, jint);
  using DeInitFn = void (*)(JNIEnv*, jobject, jlong);
  // RTLD_NOLOAD gives a handle only when the library is already in the process, so the checks
  // below look at the copy the VM uses. The reference it adds is dropped by dlclose at the end.
  void* bridge = dlopen(BRIDGE_DIR "/libjni_helper.zevocameradesktop.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(bridge, nullptr);
  // The entry points are called directly because they accept an arbitrary object, here one whose
  // class lacks the callback method.
  auto init = reinterpret_cast<InitFn>(
      dlsym(bridge, "Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeInit"));
  auto deInit = reinterpret_cast<DeInitFn>(
      dlsym(bridge, "Java_com_zevorana_hardware_camera_desktop_V2_CameraDesktopHelperV2_nativeDeInit"));
  ASSERT_NE(init, nullptr);
  // The load hook kept the VM that loaded the library.
  auto* cachedVm = static_cast<JavaVM**>(dlsym(bridge, "gCachedJavaVm"));
  ASSERT_NE(cachedVm, nullptr);
  EXPECT_EQ(*cachedVm, jni_test::TestJvm());
  jclass objectClass = env_->FindClass("java/lang/Object");
  jobject plain = env_->NewObject(objectClass, env_->GetMethodID(objectClass, "<init>", "()V"));
  jlong handle = init(env_, plain, 1);
  // The handle is nonzero even though the method lookup failed, so a native object exists and has
  // to be passed to deInit below.
  EXPECT_NE(handle, 0);
  // A failed GetMethodID leaves a NoSuchMethodError pending, which the bridge must clear before
  // returning.
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_TRUE(Logged("ZevCameraDesktopJniHelper", "Unable to find method", ANDROID_LOG_ERROR));
  // The absence of a line cannot be awaited, so a short fixed wait gives a wrong registration time
  // to show up.
  EXPECT_EQ(service_.next("registered", 200ms), "");
  deInit(env_, plain, handle);
  dlclose(bridge);
}

}  // namespace
