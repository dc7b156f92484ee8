// The binder layer across real processes: calls, interface objects passed
// and called back, death notification, restart under the same name.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <hidl/HidlBinderSupport.h>
#include <hidl/ServiceManagement.h>

#include "TempFolder.h"
#include "TestInterfaces.h"

// Starts real peer processes, talks to them through proxies and checks what each side sees, then
// tests the registry folder rules, RefBase and hidl_vec within this process. In LayerTest both
// sides meet through a registry folder named by HIDL_REGISTRY_DIR: the fixture sets it, startPeer
// passes it on in the environment, and getService looks the peer up there. Results that arrive on
// other threads, such as callbacks and death notices, come back to the test thread through a
// Latch. Peers are killed rather than asked to end, so stale records and dead proxies are part of
// what is tested.
extern char** environ;

namespace {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
using layertest::ITestCallback;
using layertest::ITestPeer;
using namespace std::chrono_literals;

// A value set once from another thread, waited for with a time limit.
template <typename T>
class Latch {
 public:
  void set(const T& v) {
    std::lock_guard<std::mutex> g(mLock);
    mValue = v;
    mSet = true;
    mCond.notify_all();
  }
  // Checks mSet under the lock, so a set() that came before the wait is not missed. After 5
  // seconds without a value it returns false and leaves *out untouched. mSet is not cleared, so
  // later waits return at once.
  bool wait(T* out) {
    std::unique_lock<std::mutex> g(mLock);
    if (!mCond.wait_for(g, 5s, [&] { return mSet; })) return false;
    *out = mValue;
    return true;
  }

 private:
  std::mutex mLock;
  std::condition_variable mCond;
  T mValue{};
  bool mSet = false;
};

struct Callback : public ITestCallback {
  Return<void> onEvent(const hidl_string& text) override {
    // Runs on a binder thread of this process. The pair holds a std::string, so the text is copied
    // and does not depend on the argument after the call.
    events.set({text, std::this_thread::get_id()});
    return Void();
  }
  Latch<std::pair<std::string, std::thread::id>> events;
};

struct DeathRecipient : public hidl_death_recipient {
  void serviceDied(uint64_t cookie, const wp<IBase>&) override { died.set(cookie); }
  Latch<uint64_t> died;
};

class LayerTest : public ::testing::Test {
 protected:
  // Must come before startPeer, because the child gets its copy of environ when it is spawned.
  void SetUp() override { ::setenv("HIDL_REGISTRY_DIR", mDir.c_str(), 1); }
  void TearDown() override {
    for (pid_t pid : mPids) stop(pid);
  }
  // Returns once the process is spawned, not once it has registered; the getService call that
  // follows has to cope with a peer that is still starting.
  pid_t startPeer(const char* instance) {
    char* argv[] = {const_cast<char*>(HIDL_TEST_PEER), const_cast<char*>(instance), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, HIDL_TEST_PEER, nullptr, nullptr, argv, environ), 0);
    mPids.push_back(pid);
    return pid;
  }
  // SIGKILL gives the peer no chance to withdraw its registration. waitpid reaps it, so the caller
  // goes on only when the process has ended. For a peer already reaped by a test, kill fails in
  // TearDown and the wait is skipped.
  void stop(pid_t pid) {
    if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }

  TempFolder mFolder{"hidl-layer"};
  // Initialized from mFolder, so it must stay declared after it.
  const std::string mDir = mFolder.Path();
  std::vector<pid_t> mPids;
};

TEST_F(LayerTest, CallsReachTheServiceProcessAndBack) {
  pid_t pid = startPeer("default");
  sp<ITestPeer> peer = ITestPeer::getService("default");
  ASSERT_NE(peer, nullptr);
  EXPECT_TRUE(peer->isRemote());
  // The child's own pid in the answer shows that the call ran there and not in this process.
  EXPECT_EQ(static_cast<int32_t>(peer->getPid()), pid);
  std::string got;
  ASSERT_TRUE(peer->echo("hello", [&](const hidl_string& s) { got = s; }).isOk());
  EXPECT_EQ(got, "echo:hello");

  std::vector<std::string> chain;
  ASSERT_TRUE(peer->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                    for (const auto& d : c) chain.push_back(d);
                  })
                  .isOk());
  // The chain runs from the most derived interface to the base.
  EXPECT_EQ(chain, (std::vector<std::string>{ITestPeer::descriptor, IBase::descriptor}));
  EXPECT_TRUE(peer->ping().isOk());
  EXPECT_EQ(ITestPeer::tryGetService("other"), nullptr);
}

TEST_F(LayerTest, WrongInterfaceTokenIsRefused) {
  startPeer("default");
  sp<ITestPeer> peer = ITestPeer::getService("default");
  ASSERT_NE(peer, nullptr);
  sp<::android::hardware::IBinder> binder = ::android::hardware::details::toBinder(peer);
  ::android::hardware::Parcel data, reply;
  data.writeInterfaceToken("layertest@1.0::ISomethingElse");
  EXPECT_EQ(binder->transact(3, data, &reply), ::android::BAD_TYPE);
  ::android::hardware::Parcel none;
  // The parcel carries no token at all, yet the unknown code decides the answer.
  EXPECT_EQ(binder->transact(0x1234, none, &reply), ::android::UNKNOWN_TRANSACTION);
}

TEST_F(LayerTest, PassedCallbackIsCalledBackFromTheServiceThread) {
  pid_t pid = startPeer("default");
  sp<ITestPeer> peer = ITestPeer::getService("default");
  ASSERT_NE(peer, nullptr);
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(peer->setCallback(cb).isOk());
  std::pair<std::string, std::thread::id> event;
  // The peer calls from a thread of its own, so the event may come after setCallback has returned.
  ASSERT_TRUE(cb->events.wait(&event));
  EXPECT_EQ(event.first, "event from " + std::to_string(pid));
  // This thread never joins the pool, so the call has to be served by another one.
  EXPECT_NE(event.second, std::this_thread::get_id());  // one of our binder threads
}

TEST_F(LayerTest, DeathOfTheServiceIsToldAndCallsSeeADeadObject) {
  pid_t pid = startPeer("default");
  sp<ITestPeer> peer = ITestPeer::getService("default");
  ASSERT_NE(peer, nullptr);
  sp<DeathRecipient> recipient = new DeathRecipient();
  sp<DeathRecipient> unlinked = new DeathRecipient();
  // With false as the default, a call that fails in transport fails the assertion too.
  ASSERT_TRUE(peer->linkToDeath(recipient, 42).withDefault(false));
  ASSERT_TRUE(peer->linkToDeath(unlinked, 7).withDefault(false));
  ASSERT_TRUE(peer->unlinkToDeath(unlinked).withDefault(false));

  stop(pid);
  uint64_t cookie = 0;
  ASSERT_TRUE(recipient->died.wait(&cookie));
  EXPECT_EQ(cookie, 42u);
  Return<int32_t> r = peer->getPid();
  EXPECT_FALSE(r.isOk());
  EXPECT_TRUE(r.isDeadObject());
  // The default is true here, so a failed call would not pass for a refusal: only a real false
  // does.
  EXPECT_FALSE(peer->linkToDeath(recipient, 1).withDefault(true));
  EXPECT_EQ(ITestPeer::tryGetService("default"), nullptr);  // stale registration
}

TEST_F(LayerTest, RestartedServiceIsFoundAgainUnderTheSameName) {
  pid_t first = startPeer("default");
  sp<ITestPeer> old = ITestPeer::getService("default");
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(static_cast<int32_t>(old->getPid()), first);
  stop(first);
  EXPECT_TRUE(old->getPid().isDeadObject());

  pid_t second = startPeer("default");
  sp<ITestPeer> fresh = ITestPeer::getService("default");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(static_cast<int32_t>(fresh->getPid()), second);
  // The old proxy stays bound to the address of the first process and does not move over to the
  // new one.
  EXPECT_TRUE(old->getPid().isDeadObject());
}

constexpr uid_t kOtherUser = 65534;

// A process of another user listening on an abstract socket (accepting and
// holding whatever connects) until killed.
pid_t listenAsOtherUser(const std::string& address) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // The group goes first, since setgid would fail once root is given up. Both come before the
    // socket is made, so its peer credentials are those of the other user.
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path + 1, address.data() + 1, address.size() - 1);
    // The zero byte that marks an abstract name takes the place of the '@', so the sizes match:
    // "@hidl-foreign-123" has 17 characters and gives one zero byte plus 16 of name. The length is
    // exact because trailing zeros would count as part of the name.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    for (;;) ::accept(fd, nullptr, nullptr);
  }
  ::close(ready[1]);
  char c = 0;
  // The byte arrives only after listen() succeeded, so a connection cannot come too early. If the
  // child exits before that, read returns 0, as the parent has closed its own write end.
  bool up = pid > 0 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!up && pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return up ? pid : -1;
}

TEST_F(LayerTest, ARecordPointingAtAnotherUsersSocketIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  std::string address = "@hidl-foreign-" + std::to_string(::getpid());
  pid_t other = listenAsOtherUser(address);
  ASSERT_GT(other, 0);
  mPids.push_back(other);
  // A record is named descriptor%instance and holds the address and the object id on separate
  // lines. The temporary stream closes at the end of the statement, so the record is complete
  // before the lookup.
  std::ofstream(mDir + "/" + ITestPeer::descriptor + "%foreign") << address << "\n1\n";
  EXPECT_EQ(::android::hardware::details::getRawServiceInternal(ITestPeer::descriptor, "foreign", false), nullptr);
}

TEST(RegistryFolderTest, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempFolder folder("hidl-folder");
  const std::string& base = folder.Path();
  // Each make builds one unacceptable folder at the path it is given. The modes are set with chmod
  // because mkdir applies the umask: 0777 under a umask of 022 would become 0755.
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"another user's",
       [](const std::string& d) {
         return ::mkdir(d.c_str(), 0700) == 0 && ::chown(d.c_str(), kOtherUser, kOtherUser) == 0;
       }},
      {"mode 0777",
       [](const std::string& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chmod(d.c_str(), 0777) == 0; }},
      {"mode 0770",
       [](const std::string& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chmod(d.c_str(), 0770) == 0; }},
      {"a link to a folder",
       [&base](const std::string& d) {
         // The target is an acceptable folder, so only the link itself can be the reason for the
         // refusal.
         return ::mkdir((base + "/real").c_str(), 0700) == 0 && ::symlink((base + "/real").c_str(), d.c_str()) == 0;
       }},
  };
  sp<ITestCallback> local = new Callback();
  sp<::android::hardware::IBinder> binder = ::android::hardware::details::toBinder(local);
  int n = 0;
  for (const auto& c : cases) {
    std::string dir = base + "/registry" + std::to_string(n++);
    ASSERT_TRUE(c.make(dir)) << c.what;
    ::setenv("HIDL_REGISTRY_DIR", dir.c_str(), 1);
    EXPECT_EQ(::android::hardware::details::registerAsServiceInternal(binder, ITestCallback::descriptor, "x"),
              ::android::PERMISSION_DENIED)
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + ITestCallback::descriptor + "%x")) << c.what;
    EXPECT_EQ(::android::hardware::details::getRawServiceInternal(ITestCallback::descriptor, "x", false), nullptr)
        << c.what;
  }
  // The counterpart to the refusals: the same binder and name succeed in a folder that does not
  // exist yet, which registration creates with mode 0700.
  std::string own = base + "/own";
  ::setenv("HIDL_REGISTRY_DIR", own.c_str(), 1);
  EXPECT_EQ(::android::hardware::details::registerAsServiceInternal(binder, ITestCallback::descriptor, "x"),
            ::android::OK);
  struct stat info;
  ASSERT_EQ(::stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(::android::hardware::details::getRawServiceInternal(ITestCallback::descriptor, "x", false), nullptr);
}

TEST(RefBaseTest, WeakReferencePromotesOnlyWhileStronglyHeld) {
  struct Counted : public ::android::RefBase {
    explicit Counted(bool* d) : deleted(d) {}
    ~Counted() override { *deleted = true; }
    bool* deleted;
  };
  bool deleted = false;
  sp<Counted> strong = new Counted(&deleted);
  wp<Counted> weak = strong;
  // The promoted sp is a temporary that ends with this statement; if it lived on, clear() below
  // would not drop the last strong reference.
  EXPECT_EQ(weak.promote(), strong);
  strong.clear();
  EXPECT_TRUE(deleted);
  // The object is gone but its counts remain, kept by the weak reference. attemptIncStrong finds a
  // strong count of 0 and gives up.
  EXPECT_EQ(weak.promote(), nullptr);
}

TEST(HidlVecTest, ExternalDataIsNeitherCopiedNorFreed) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  {
    hidl_vec<uint8_t> v;
    v.setToExternal(buffer, sizeof(buffer));
    EXPECT_EQ(v.data(), buffer);
    EXPECT_EQ(v.size(), 4u);
    hidl_vec<uint8_t> copy = v;  // a copy owns its own bytes
    EXPECT_NE(copy.data(), buffer);
    EXPECT_EQ(copy, v);
  }
  // Checked after both vectors are destroyed, so the buffer has outlived its user unchanged.
  EXPECT_EQ(buffer[3], 4);
}

}  // namespace
