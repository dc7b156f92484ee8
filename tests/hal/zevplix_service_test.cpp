// The service program in its own process, called through the binder layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <thread>

#include <cutils/properties.h>
#include <zevorana/hardware/plix/1.0/IZevPlix.h>

#include "PlixTestSupport.h"

// Starts the service program as a child process and tests it from outside: through its proxy, with
// raw bytes on its socket, and through the files in a scratch folder. The fixture puts that folder
// into the environment before the spawn, because the child gets its copy of the environment at
// that moment. Registration record, properties, call record, control words and log all lie there,
// so a test can compare what a client received with what the library was handed. Tests that lower
// the child's resource limits give them back before they expect normal service again. The start-up
// tests at the end use no fixture and look at the exit status.
extern char** environ;

namespace {

using namespace plixtest;
using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::zevorana::hardware::plix::V1_0::IZevPlix;

// Both arrays have a fixed size and carry no length, so a text ends at its first zero byte. A
// usable name has at most 49 characters and a usable value at most 29.
typedef hidl_array<int8_t, 50> Name;
typedef hidl_array<int8_t, 30> Value;

// Copies at most the array's size and adds no terminator. A 50-character text therefore fills a
// Name completely, which the test of unterminated texts relies on.
template <typename A>
A textArray(const std::string& s) {
  A a;
  std::memcpy(a.data(), s.data(), std::min(s.size(), a.size()));
  return a;
}

// Stops at the first zero byte, so v must hold one within its 30 bytes.
std::string textOf(const Value& v) { return std::string(reinterpret_cast<const char*>(v.data())); }

// Runs the service program with its standard error in a file.
pid_t spawnService(const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened as descriptor 2 in the child only; the test's own standard error stays as
  // it was. O_TRUNC gives each spawn an empty log.
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(PLIX_SERVICE), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, PLIX_SERVICE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, and pid has a meaning only when that is 0.
  return rc == 0 ? pid : -1;
}

// Spawns the service with the environment as it is and answers its exit status.
int exitStatusOfService(const std::string& logPath) {
  pid_t pid = spawnService(logPath);
  int status = 0;
  // The wait has no time limit, so this suits only starts that are expected to end by themselves.
  // Death by a signal also answers -1, which keeps a crash apart from an exit code.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A connection of our own to an endpoint address ("@name"), or -1.
int connectRaw(const std::string& address) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The name is in the abstract namespace of Linux: the first byte of sun_path stays zero and
  // takes the place of the "@".
  std::memcpy(sa.sun_path + 1, address.data() + 1, address.size() - 1);
  // Every byte counted here belongs to an abstract name, so the length must leave out the unused
  // rest of sun_path. "@abc" gives the offset plus 4: the zero byte and three letters.
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A call frame for an object the service does not have: it answers with a
// status alone.
std::vector<uint8_t> unknownObjectCall() {
  // The first 4 bytes hold the length of what follows: 1 byte of kind, 8 of object id, 4 of code
  // and 4 of flags make 17. The fields thus start at offsets 4, 5, 13 and 17.
  std::vector<uint8_t> f(4 + 17, 0);
  put32(f, 0, 17);
  f[4] = 1;                     // a call
  std::memset(&f[5], 0xEE, 8);  // object id
  put32(f, 13, 1);              // code; flags 0
  return f;
}

// Whether the readable end of fd shows data or its end within the time.
bool readableWithin(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  // poll also reports a closed connection, so a caller needs recv to tell data from the end. A
  // negative fd is ignored by poll and gives false once the time is over.
  return ::poll(&p, 1, ms) == 1;
}

// Whether a call on fd is answered (a whole reply frame) within 10 s.
bool answersACall(int fd) {
  std::vector<uint8_t> call = unknownObjectCall();
  // MSG_NOSIGNAL turns a write to a connection the service has closed into an error; without it
  // SIGPIPE would end the whole test program.
  if (fd < 0 || ::send(fd, call.data(), call.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(call.size())) return false;
  uint8_t reply[8];
  size_t got = 0;
  // A stream socket may deliver the 8 bytes in pieces, so they are gathered until complete. The
  // time limit applies to each wait, not to their sum.
  while (got < sizeof(reply) && readableWithin(fd, 10000)) {
    ssize_t n = ::recv(fd, reply + got, sizeof(reply) - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return got == sizeof(reply);
}

// A kB figure of /proc/PID/status ("VmRSS", "VmSize").
long statusKb(pid_t pid, const std::string& key) {
  for (const std::string& l : lines(readFile("/proc/" + std::to_string(pid) + "/status")))
    if (l.compare(0, key.size() + 1, key + ":") == 0) return std::stol(l.substr(key.size() + 1));
  // Reached when the process is gone or the key has no line. The colon is part of the comparison,
  // so a longer key with the same beginning does not match.
  return -1;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HIDL_REGISTRY_DIR", mDir.c_str(), 1);
    ::setenv("HAL_PROPERTY_DIR", mDir.c_str(), 1);
    ::setenv("HIDLPLIX_RECORD_DIR", mDir.c_str(), 1);
    mPid = spawnService(logPath());
    ASSERT_GT(mPid, 0);
    mService = IZevPlix::getService("default");
    ASSERT_NE(mService, nullptr);
  }
  void TearDown() override {
    if (mPid > 0 && ::kill(mPid, SIGKILL) == 0) ::waitpid(mPid, nullptr, 0);
  }
  std::string logPath() const { return mDir + "/service.log"; }
  std::string log() const { return readFile(logPath()); }
  // The log once it holds text: the service writes some lines after clients
  // can already reach it. Gives up after 5 s.
  std::string logWith(const std::string& text) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string now = log();
    while (now.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = log();
    }
    return now;
  }
  void control(const std::string& words) { std::ofstream(mDir + "/control") << words; }
  void clearCalls() { std::filesystem::remove(mDir + "/calls.log"); }

  Value get(const Name& name) {
    Value out;
    // Tells a reply of 30 zero bytes from a callback that did not run; out alone would look the
    // same.
    bool called = false;
    EXPECT_TRUE(mService
                    ->get_prop_value(name,
                                     [&](const Value& v) {
                                       out = v;
                                       called = true;
                                     })
                    .isOk());
    EXPECT_TRUE(called);
    return out;
  }
  hidl_vec<uint8_t> handle(bool verify, const hidl_vec<uint8_t>& frame) {
    hidl_vec<uint8_t> out;
    // A refused frame must still run the callback once, with an empty vector. Counting also
    // catches a second run, which the contents of out would hide.
    int calledTimes = 0;
    auto cb = [&](const hidl_vec<uint8_t>& r) {
      out = r;
      ++calledTimes;
    };
    auto ret = verify ? mService->PxVerifyContentHandlerMain(frame, cb) : mService->PxOxelHandlerMain(frame, cb);
    EXPECT_TRUE(ret.isOk());
    EXPECT_EQ(calledTimes, 1);
    return out;
  }

  // The endpoint address of the service, from its registration record.
  std::string address() const {
    std::istringstream in(readFile(mDir + "/" + IZevPlix::descriptor + "%default"));
    std::string a;
    in >> a;
    // The address is the first word of the record; the string stays empty if the file cannot be
    // read.
    return a;
  }
  // A call through the service's proxy, given up after 10 s.
  bool proxyAnswers() {
    // The thread is detached because a call that hangs must not hang the test, and it may outlive
    // this function and the fixture. It therefore captures its own references to the promise and
    // the proxy instead of this.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    sp<IZevPlix> service = mService;
    std::thread([service, done] { done->set_value(service->init_log(1).isOk()); }).detach();
    return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready && result.get();
  }
  // With WNOHANG, 0 means the child is still running. A child that has ended is reaped here.
  bool alive() const { return ::waitpid(mPid, nullptr, WNOHANG) == 0; }

  TempFolder mFolder{"plix-test"};
  const std::string mDir = mFolder.Path();
  pid_t mPid = -1;
  sp<IZevPlix> mService;
};

TEST_F(ServiceTest, RegistersAsDefaultWithItsIdentity) {
  const std::string registered = "I/zevorana.hardware.plix@1.0-service: Registered ZevPlix HAL service success!";
  EXPECT_NE(logWith(registered).find(registered), std::string::npos);
  std::vector<std::string> chain;
  ASSERT_TRUE(mService
                  ->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                    for (const auto& d : c) chain.push_back(d);
                  })
                  .isOk());
  // The chain runs from the most derived interface to the base.
  EXPECT_EQ(chain, (std::vector<std::string>{"zevorana.hardware.plix@1.0::IZevPlix", "android.hidl.base@1.0::IBase"}));
  std::vector<std::string> hashes;
  ASSERT_TRUE(mService
                  ->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                    for (const auto& x : h) hashes.push_back(hex(x.data(), 32));
                  })
                  .isOk());
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], PLIX_HAL_SHA256);  // the definition file's hash
}

TEST_F(ServiceTest, PropertiesAreWrittenAndReadBack) {
  EXPECT_EQ(
      static_cast<uint32_t>(mService->set_prop_value(textArray<Name>("test.plix.mode"), textArray<Value>("fast"))), 0u);
  EXPECT_EQ(textOf(get(textArray<Name>("test.plix.mode"))), "fast");
  EXPECT_NE(log().find("I/: ZevPlix_hidl set test.plix.mode fast success"), std::string::npos);
  EXPECT_NE(log().find("I/: ZevPlix_hidl property_get property_name=test.plix.mode value=fast"), std::string::npos);

  Value unset = get(textArray<Name>("test.plix.unset"));
  EXPECT_EQ(unset, Value());  // 30 zero bytes
  // The newline straight after "value=" proves the value empty; without it the search would also
  // match a line with text there.
  EXPECT_NE(log().find("property_name=test.plix.unset value=\n"), std::string::npos);
}

TEST_F(ServiceTest, LongPropertyValueIsCutToTheReply) {
  std::string longValue(PROPERTY_VALUE_MAX - 1, 'v');
  // Set from the test process: both processes use the same property folder, so the service finds
  // the value.
  ASSERT_EQ(property_set("test.plix.long", longValue.c_str()), 0);
  Value v = get(textArray<Name>("test.plix.long"));
  // The reply has room for 29 characters and the terminator checked below.
  EXPECT_EQ(textOf(v), std::string(29, 'v'));
  EXPECT_EQ(v[29], 0);
}

TEST_F(ServiceTest, RefusedOrUnterminatedTextsAnswerFailure) {
  // The first write of an "ro." name succeeds and only the second is refused, so both answers are
  // needed to show the rule.
  ASSERT_EQ(static_cast<uint32_t>(mService->set_prop_value(textArray<Name>("ro.plix.fixed"), textArray<Value>("a"))),
            0u);
  EXPECT_EQ(static_cast<uint32_t>(mService->set_prop_value(textArray<Name>("ro.plix.fixed"), textArray<Value>("b"))),
            1u);
  EXPECT_NE(log().find("E/: ZevPlix_hidl set ro.plix.fixed b failed"), std::string::npos);

  // 50 and 30 characters fill the arrays to the last byte and leave no terminator.
  Name unterminatedName = textArray<Name>(std::string(50, 'n'));
  Value unterminatedValue = textArray<Value>(std::string(30, 'x'));
  EXPECT_EQ(static_cast<uint32_t>(mService->set_prop_value(unterminatedName, textArray<Value>("a"))), 1u);
  EXPECT_EQ(static_cast<uint32_t>(mService->set_prop_value(textArray<Name>("test.plix.x"), unterminatedValue)), 1u);
  EXPECT_EQ(get(unterminatedName), Value());
  char stored[PROPERTY_VALUE_MAX];
  // Length 0 with a null default shows that the refused value was not stored in part either.
  EXPECT_EQ(property_get("test.plix.x", stored, nullptr), 0);
}

TEST_F(ServiceTest, InitLogAlwaysSetsLevelOne) {
  // The answer repeats the argument 5, while the library is given level 1. When the library fails,
  // the answer is 0 instead.
  EXPECT_EQ(static_cast<uint8_t>(mService->init_log(5)), 5);
  EXPECT_EQ(calls(mDir, "debug_level_set"), std::vector<std::string>{"debug_level_set 0 1"});
  EXPECT_EQ(calls(mDir, "print"), std::vector<std::string>{"print 1 set debug level to 1 success!"});

  control("debug_fail");
  EXPECT_EQ(static_cast<uint8_t>(mService->init_log(5)), 0);
  EXPECT_NE(log().find("D/: set debug level failed"), std::string::npos);
}

// One request: which of the two handlers gets it, and how many data bytes the frame announces.
struct FrameCase {
  bool verify;
  uint32_t dataLength;
};

// The parameter comes in through a separate base, so ServiceTest itself stays usable for tests
// without parameters.
class HandlerTest : public ServiceTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(HandlerTest, RequestReachesTheLibraryAndResponseComesBack) {
  const FrameCase c = GetParam();
  // Ties the value to the length, so cases of one handler differ in their codes. Length 5 gives
  // 0x35, which comes back as 0x1035 from one handler and 0x2035 from the other.
  const uint32_t value = 0x30 + c.dataLength;
  std::vector<uint8_t> frame = makeFrame(c.dataLength, value);
  hidl_vec<uint8_t> response = handle(c.verify, frame);

  // The response: the template as the library rewrote it, exactly 1556 bytes.
  std::vector<uint8_t> expected(frame.begin() + kFrameTemplate, frame.end());
  uint32_t code = value + (c.verify ? kVerifyCodeBase : kOxelCodeBase);
  std::memcpy(expected.data(), &code, 4);
  // The verify path clears bytes 8 to 15 of the response; the other path returns them as they were
  // in the template.
  if (c.verify) std::fill(expected.begin() + 8, expected.begin() + 16, 0);
  EXPECT_EQ(std::vector<uint8_t>(response), expected);

  // The request object, byte by byte (the data pointer aside).
  std::vector<std::string> handled = calls(mDir, c.verify ? "verify_handler" : "oxel_handler");
  ASSERT_EQ(handled.size(), 1u);
  const std::string req = field(handled[0], "req");
  // Two hex digits per byte, so offsets in this string are twice the byte offsets. Bytes 0 to 15
  // come from the head of the frame, 16 to 23 are the pointer, 24 to 27 the trailer, and the
  // remaining 188 must be zero.
  ASSERT_EQ(req.size(), 2 * 216u);
  EXPECT_EQ(req.substr(0, 32), hex(frame.data(), 16));
  EXPECT_NE(field(handled[0], "ptr"), "null");
  EXPECT_EQ(req.substr(48, 8), hex(&frame[kFrameTrailer], 4));
  EXPECT_EQ(req.substr(56), std::string(2 * 188, '0'));
  // Starts as zeros because bytes past the announced length must not reach the handler, although
  // the frame has a pattern there. Length 5 gives 1, 8, 15, 22, 29 and then zeros.
  std::vector<uint8_t> data(kFrameDataMax, 0);
  std::copy(frame.begin() + kFrameData, frame.begin() + kFrameData + c.dataLength, data.begin());
  EXPECT_EQ(field(handled[0], "data"), hex(data.data(), data.size()));
  EXPECT_EQ(field(handled[0], "mode"), "1");
  // The response object handed to the handler was filled from the template.
  std::vector<uint8_t> rspHead(frame.begin() + kFrameTemplate, frame.begin() + kFrameTemplate + 16);
  // The clearing is already visible to the handler, so it happens before the call and not on the
  // finished response.
  if (c.verify) std::fill(rspHead.begin() + 8, rspHead.end(), 0);
  EXPECT_EQ(field(handled[0], "rsp"), hex(rspHead.data(), 16));

  std::vector<std::string> dumps = calls(mDir, "data_dump");
  ASSERT_EQ(dumps.size(), 1u);
  // Equal pointers show that the dump and the handler were given the same buffer.
  EXPECT_EQ(field(dumps[0], "ptr"), field(handled[0], "ptr"));
  EXPECT_EQ(field(dumps[0], "len"), std::to_string(c.dataLength));
  // The dumped bytes are the last word of the line. With length 0 the line ends in a space, which
  // leaves an empty word.
  EXPECT_EQ(dumps[0].substr(dumps[0].rfind(' ') + 1), c.dataLength ? hex(data.data(), c.dataLength) : "");
  // The library receives the template unaltered even for verify, so the clearing comes after this
  // conversion.
  EXPECT_EQ(calls(mDir, "array_to_ptr"),
            std::vector<std::string>{"array_to_ptr " + hex(&frame[kFrameTemplate], kResponseSize)});
  EXPECT_EQ(calls(mDir, "rsp_free").size(), 1u);
  if (c.verify) {
    EXPECT_EQ(calls(mDir, "print"),
              std::vector<std::string>{"print 1 PxVerifyContentHandlerMain:238:rspdata->code=" + std::to_string(code)});
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, HandlerTest,
                         ::testing::Values(FrameCase{false, 0}, FrameCase{false, 1088}, FrameCase{false, 5},
                                           FrameCase{true, 0}, FrameCase{true, 1088}, FrameCase{true, 5}));

TEST_F(ServiceTest, BadFramesGetAnEmptyResponse) {
  std::vector<uint8_t> tooLong = makeFrame(1089, 1);
  // As a signed number this length would be -1, and adding an offset to it would wrap around;
  // either could slip past a careless upper bound.
  std::vector<uint8_t> huge = makeFrame(0xFFFFFFFFu, 1);
  std::vector<uint8_t> shortFrame = makeFrame(4, 1);
  // The announced length is valid here; only the frame is one byte short.
  shortFrame.resize(kFrameMinSize - 1);
  for (bool verify : {false, true}) {
    for (const auto* frame : {&tooLong, &huge, &shortFrame}) {
      EXPECT_EQ(handle(verify, *frame).size(), 0u);
    }
    EXPECT_EQ(handle(verify, hidl_vec<uint8_t>()).size(), 0u);
  }
  EXPECT_TRUE(calls(mDir, "oxel_handler").empty());
  EXPECT_TRUE(calls(mDir, "verify_handler").empty());
  EXPECT_EQ(handle(false, makeFrame(4, 1)).size(), kResponseSize);  // still serving
}

TEST_F(ServiceTest, MissingResponseGivesAnEmptyVector) {
  for (bool verify : {false, true}) {
    clearCalls();
    // Without a response object the handler still runs, with null, and there is nothing to convert
    // or free.
    control("rsp_init_null");
    EXPECT_EQ(handle(verify, makeFrame(4, 1)).size(), 0u);
    std::vector<std::string> handled = calls(mDir, verify ? "verify_handler" : "oxel_handler");
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(field(handled[0], "rsp"), "null");
    EXPECT_TRUE(calls(mDir, "array_to_ptr").empty());
    EXPECT_TRUE(calls(mDir, "rsp_free").empty());

    clearCalls();
    // Here the response object exists, so it has to be freed once although the client gets
    // nothing.
    control("array_null");
    EXPECT_EQ(handle(verify, makeFrame(4, 1)).size(), 0u);
    EXPECT_TRUE(calls(mDir, "ptr_to_array").empty());
    EXPECT_EQ(calls(mDir, "rsp_free").size(), 1u);
  }
}

TEST_F(ServiceTest, KilledServiceIsADeadObject) {
  ASSERT_EQ(::kill(mPid, SIGKILL), 0);
  ::waitpid(mPid, nullptr, 0);
  // The pid has been reaped and may be given to another process, so TearDown must not signal it.
  mPid = -1;
  EXPECT_TRUE(mService->init_log(1).isDeadObject());
}

TEST_F(ServiceTest, KeepsAcceptingAfterRunningOutOfDescriptors) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lower another process's limits";
#ifdef TARV_EMULATED
  GTEST_SKIP() << "under an emulator the descriptor limit is shared with the emulator itself";
#endif
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime in the service needs descriptors of its own under such a limit";
#endif
  // Only the soft limit is lowered, so it can be given back.
  rlimit old;
  ASSERT_EQ(::prlimit(mPid, RLIMIT_NOFILE, nullptr, &old), 0);
  // 24 descriptors are fewer than the 64 connections made below, so accepting must fail part of
  // the way through.
  rlimit few = {24, old.rlim_max};
  ASSERT_EQ(::prlimit(mPid, RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<int> flood;
  // A connect can succeed before the service accepts it, because it waits in the listen queue. The
  // flood thus keeps the accept loop busy at its limit.
  for (int i = 0; i < 64; ++i) flood.push_back(connectRaw(address()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int fd : flood) ::close(fd);
  // The exhaustion ends (the flood is gone and the limit is given back); an
  // accept loop that had ended would never answer again. A loaded machine may
  // take a while, so a new client tries for up to 10 s.
  ASSERT_EQ(::prlimit(mPid, RLIMIT_NOFILE, &old, nullptr), 0);
  bool answered = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    // Each attempt uses a new connection, so one that got stuck or was closed does not decide the
    // result.
    int fd = connectRaw(address());
    answered = answersACall(fd);
    if (fd >= 0) ::close(fd);
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(answered);
  EXPECT_TRUE(proxyAnswers());
  // Error 24 is EMFILE on Linux. The line proves that the limit was really reached; otherwise the
  // test would pass without trying anything.
  EXPECT_NE(log().find("accept failed (errno 24); waiting"), std::string::npos);
}

TEST_F(ServiceTest, RefusesConnectionsOverTheCapAndServesAfterwards) {
  std::vector<int> held;
  for (int i = 0; i < 300; ++i) held.push_back(connectRaw(address()));
  // The service accepts at its own pace (slowly under an emulator): wait
  // until it has closed the connections over its cap, or give up after 20 s.
  std::vector<bool> closed(held.size(), false);
  int closedByService = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // 300 connections against a cap of 256 leave 44 for the service to close.
  while (closedByService < 300 - 256 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t i = 0; i < held.size(); ++i) {
      char c;
      // A receive of 0 bytes is the end of the stream. An ended socket stays readable, so without
      // the closed flags it would be counted again on every pass.
      if (!closed[i] && readableWithin(held[i], 0) && ::recv(held[i], &c, 1, MSG_DONTWAIT) == 0) {
        closed[i] = true;
        ++closedByService;
      }
    }
  }
  EXPECT_GE(closedByService, 300 - 256);
  // Frees the places under the cap; the next client could be refused otherwise.
  for (int fd : held) ::close(fd);
  int fd = connectRaw(address());
  EXPECT_TRUE(answersACall(fd));
  ::close(fd);
  EXPECT_NE(log().find("Refusing a connection: 256 connections are open"), std::string::npos);
}

TEST_F(ServiceTest, KeepsServingWhenAReaderThreadCannotStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lower another process's limits";
#ifdef TARV_EMULATED
  GTEST_SKIP() << "under an emulator the address-space limit applies to the emulator, not to the service's threads";
#endif
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime in the service needs address space of its own under such a limit";
#endif
  // Address space for small allocations, none for another thread's stack.
  rlimit old;
  ASSERT_EQ(::prlimit(mPid, RLIMIT_AS, nullptr, &old), 0);
  // VmSize is in kB and the limit in bytes, hence the factor. The margin is 2 MiB, while the stack
  // of a new thread commonly reserves 8 MiB.
  rlimit tight = {static_cast<rlim_t>(statusKb(mPid, "VmSize") + 2048) * 1024, old.rlim_max};
  ASSERT_EQ(::prlimit(mPid, RLIMIT_AS, &tight, nullptr), 0);
  std::vector<int> tries;
  int closedByService = 0;
  for (int i = 0; i < 4; ++i) {
    int fd = connectRaw(address());
    char c;
    if (readableWithin(fd, 500) && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closedByService;
    // Kept open until the loop is over, so that the attempts add up instead of following one
    // another.
    tries.push_back(fd);
  }
  // Given back before the checks, so that the connections made below can get their reader threads.
  ASSERT_EQ(::prlimit(mPid, RLIMIT_AS, &old, nullptr), 0);
  for (int fd : tries) ::close(fd);
  ASSERT_TRUE(alive());
  // One refusal is enough, as some attempts may still find room for a thread.
  EXPECT_GE(closedByService, 1);
  EXPECT_NE(log().find("Closing a connection: no reader thread"), std::string::npos);
  int fd = connectRaw(address());
  EXPECT_TRUE(answersACall(fd));
  ::close(fd);
  EXPECT_TRUE(proxyAnswers());
}

TEST_F(ServiceTest, AnAnnouncedFrameTakesNoMemoryBeforeItsBytesCome) {
  long before = statusKb(mPid, "VmRSS");
  std::vector<int> announced;
  for (int i = 0; i < 8; ++i) {
    int fd = connectRaw(address());
    // The length is written lowest byte first: 4 times 2 to the power of 24 is 67108864.
    uint8_t header[5] = {0, 0, 0, 4, 1};  // 64 MiB, then the call byte
    EXPECT_EQ(::send(fd, header, sizeof(header), MSG_NOSIGNAL), 5);
    announced.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long after = statusKb(mPid, "VmRSS");
  // The bound is 16 MiB. Filling a buffer for even one of the eight announced frames would take 64
  // MiB and exceed it.
  EXPECT_LT(after - before, 16 * 1024) << "kB grown";
  // Asked while the eight connections are still open and waiting for the rest of their frames.
  EXPECT_TRUE(proxyAnswers());
  for (int fd : announced) ::close(fd);
}

TEST_F(ServiceTest, AClientThatReadsNoRepliesIsDroppedAndOthersAreServed) {
  int stalled = connectRaw(address());
  ASSERT_GE(stalled, 0);
  std::vector<uint8_t> call = unknownObjectCall();
  // Calls whose replies are never read, until the service stops taking them.
  int sent = 0;
  pollfd writable = {stalled, POLLOUT, 0};
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // Unread replies fill the socket buffers until the service can no longer write and stops
  // reading; then this socket stays unwritable for 100 ms and the loop ends. The count and the 500
  // ms bound it if that does not happen.
  while (sent < 20000 && std::chrono::steady_clock::now() < until && ::poll(&writable, 1, 100) == 1) {
    if (::send(stalled, call.data(), call.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(call.size())) break;
    ++sent;
  }
  // Makes sure that many replies have piled up; a handful would fit into the buffers and stall
  // nothing.
  ASSERT_GT(sent, 2000);
  int other = connectRaw(address());
  EXPECT_TRUE(answersACall(other));
  ::close(other);
  EXPECT_TRUE(proxyAnswers());
  // The service has ended the stalled connection: what it holds ends.
  char buffer[4096];
  // Starts positive so that the draining loop runs. Replies already buffered are read first, then
  // 0 marks the end of the stream. A timeout leaves n positive and a receive error makes it
  // negative, so both fail the check.
  ssize_t n = 1;
  while (n > 0 && readableWithin(stalled, 10000)) n = ::recv(stalled, buffer, sizeof(buffer), 0);
  EXPECT_EQ(n, 0);
  ::close(stalled);
}

TEST(ServiceStartTest, RegistrationFailureEndsWithExitCodeOne) {
  TempFolder folder("plix-test");
  const std::string& dir = folder.Path();
  ::setenv("HIDL_REGISTRY_DIR", (dir + "/missing/registry").c_str(), 1);
  EXPECT_EQ(exitStatusOfService(dir + "/service.log"), 1);
  EXPECT_EQ(readFile(dir + "/service.log"),
            "E/zevorana.hardware.plix@1.0-service: Cannot register ZevPlix HAL service\n");
}

TEST(ServiceStartTest, ARegistryFolderOpenToOthersEndsTheServiceWithAMessage) {
  TempFolder folder("plix-test");
  const std::string& dir = folder.Path();
  std::string registry = dir + "/registry";
  ASSERT_EQ(::mkdir(registry.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(registry.c_str(), 0777), 0);
  ::setenv("HIDL_REGISTRY_DIR", registry.c_str(), 1);
  EXPECT_EQ(exitStatusOfService(dir + "/service.log"), 1);
  EXPECT_NE(
      readFile(dir + "/service.log").find("Refusing the service registry: " + registry + " is writable by other users"),
      std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(registry));
}

}  // namespace
