// The generated stub, proxy and passthrough classes and the implementation,
// driven inside one process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/Trace.h>
#include <log/capture.h>
#include <zevorana/hardware/plix/1.0/BsZevPlix.h>
#include <zevorana/hardware/plix/1.0/IHwZevPlix.h>

#include "PlixTestSupport.h"

namespace {

using namespace plixtest;
using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::zevorana::hardware::plix::V1_0::BnHwZevPlix;
using ::zevorana::hardware::plix::V1_0::BpHwZevPlix;
using ::zevorana::hardware::plix::V1_0::BsZevPlix;
using ::zevorana::hardware::plix::V1_0::IZevPlix;

// An implementation that calls its callbacks as often as told.
struct CountingPlix : public ZevPlix {
  explicit CountingPlix(int times) : mTimes(times) {}
  Return<void> get_prop_value(const hidl_array<int8_t, 50>&, get_prop_value_cb cb) override {
    // Each answer starts with its own letter, 'a' for the first call and 'b' for the second, so a
    // test can tell which one was kept. With mTimes 0 the loop is skipped and the method returns
    // without having answered.
    for (int i = 0; i < mTimes; ++i) {
      hidl_array<int8_t, 30> v;
      v[0] = static_cast<int8_t>('a' + i);
      cb(v);
    }
    return Void();
  }
  int mTimes;
};

// Writes the interface token first and then the one 50-byte argument of get_prop_value, so a
// request with another token differs only in the token.
Parcel request(const char* token) {
  Parcel data;
  data.writeInterfaceToken(token);
  ::android::hardware::details::writeValue(data, hidl_array<int8_t, 50>());
  return data;
}

TEST(StubTest, CallbackNotCalledEndsTheServer) {
  sp<BnHwZevPlix> stub = new BnHwZevPlix(new CountingPlix(0));
  Parcel reply;
  // EXPECT_DEATH runs the call in a child process, so the abort does not end the test program. The
  // text is a regular expression, hence the escaped dot.
  EXPECT_DEATH(stub->transact(1, request(IZevPlix::descriptor), &reply),
               "get_prop_value: _hidl_cb not called, but must be called once\\.");
}

TEST(StubTest, SecondCallbackIsLoggedAndIgnored) {
  platform_log::StartCapture();
  sp<BnHwZevPlix> stub = new BnHwZevPlix(new CountingPlix(2));
  Parcel reply;
  ASSERT_EQ(stub->transact(1, request(IZevPlix::descriptor), &reply), ::android::OK);
  auto logged = platform_log::Captured();
  platform_log::StopCapture();
  // Two answers were given but one line is expected: the first is silent, the second leaves only
  // its log entry.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].tag, "zevorana.hardware.plix@1.0::ZevPlix");
  EXPECT_EQ(logged[0].text, "get_prop_value: _hidl_cb called a second time, but must be called once.");
  // The proxy reads the first answer.
  sp<IZevPlix> proxy = new BpHwZevPlix(stub);
  // This second round trip makes the implementation answer 'a' and then 'b' again; reading 'b'
  // would mean the later answer replaced the reply.
  hidl_array<int8_t, 30> got;
  proxy->get_prop_value(hidl_array<int8_t, 50>(), [&](const hidl_array<int8_t, 30>& v) { got = v; });
  EXPECT_EQ(got[0], 'a');
}

TEST(StubTest, WrongTokenAndNullArgumentAreRefused) {
  sp<BnHwZevPlix> stub = new BnHwZevPlix(new ZevPlix());
  Parcel reply;
  // A wrong token fails the transaction itself, whereas the null argument below gives a successful
  // transaction whose reply carries an exception status.
  EXPECT_EQ(stub->transact(1, request("some.other@1.0::IOther"), &reply), ::android::BAD_TYPE);

  Parcel nullArg;
  nullArg.writeInterfaceToken(IZevPlix::descriptor);
  nullArg.writeNullBuffer();
  ASSERT_EQ(stub->transact(4, nullArg, &reply), ::android::OK);
  Status status;
  ASSERT_EQ(::android::hardware::readFromParcel(&status, reply), ::android::OK);
  EXPECT_EQ(status.exceptionCode(), Status::EX_NULL_POINTER);
}

TEST(StubTest, TraceSectionsNameInterfaceMethodAndSide) {
  ::android::hardware::details::startTraceCapture();
  sp<IZevPlix> impl = new CountingPlix(1);
  sp<IZevPlix> proxy = new BpHwZevPlix(new BnHwZevPlix(impl));
  proxy->get_prop_value(hidl_array<int8_t, 50>(), [](const hidl_array<int8_t, 30>&) {});
  sp<::android::hidl::base::V1_0::IBase> wrapped = ::android::hardware::details::wrapPassthrough(impl);
  ASSERT_NE(wrapped, nullptr);
  sp<IZevPlix> passthrough = IZevPlix::castFrom(wrapped);
  passthrough->ping();
  auto traces = ::android::hardware::details::capturedTraces();
  ::android::hardware::details::stopTraceCapture();
  // Client comes before server because the proxy opens its section and then calls the stub in the
  // same process. The whole list is compared, so one extra section fails the test.
  EXPECT_EQ(traces,
            (std::vector<std::string>{"HIDL::IZevPlix::get_prop_value::client",
                                      "HIDL::IZevPlix::get_prop_value::server", "HIDL::IZevPlix::ping::passthrough"}));
}

class AllocationTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ::setenv("HIDLPLIX_RECORD_DIR", mDir.c_str(), 1); }
  void TearDown() override { gAllocate = std::calloc; }
  TempFolder mFolder{"plix-test"};
  const std::string mDir = mFolder.Path();
};

void* failAll(size_t, size_t) { return nullptr; }
// The counter lives as long as the process, so failure goes by parity: calls 1 and 3 get memory,
// calls 2 and 4 get null. A test that allocates an odd number of times would shift the pattern for
// the next one.
void* failSecond(size_t count, size_t size) {
  static int calls = 0;
  return ++calls % 2 == 0 ? nullptr : std::calloc(count, size);
}

TEST_P(AllocationTest, FailedRequestObjectAnswersEmptyOnce) {
  const bool verify = GetParam();
  gAllocate = failAll;
  sp<IZevPlix> plix = new ZevPlix();
  int calledTimes = 0;
  size_t size = 1;
  auto cb = [&](const hidl_vec<uint8_t>& r) {
    size = r.size();
    ++calledTimes;
  };
  std::vector<uint8_t> frame = makeFrame(4, 1);
  verify ? plix->PxVerifyContentHandlerMain(frame, cb) : plix->PxOxelHandlerMain(frame, cb);
  EXPECT_EQ(calledTimes, 1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(calls(mDir, "print"), std::vector<std::string>{verify ? "print 1 PxVerifyContentHandlerMain:req is NULL"
                                                                  : "print 1 PxOxelHandlerMain:141"});
}

TEST_P(AllocationTest, FailedDataBufferStillCallsTheHandler) {
  const bool verify = GetParam();
  // The request object gets its memory and the data buffer does not. The handler must still run,
  // with null data, and the reply keeps its full size.
  gAllocate = failSecond;
  sp<IZevPlix> plix = new ZevPlix();
  size_t size = 0;
  std::vector<uint8_t> frame = makeFrame(4, 1);
  auto cb = [&](const hidl_vec<uint8_t>& r) { size = r.size(); };
  verify ? plix->PxVerifyContentHandlerMain(frame, cb) : plix->PxOxelHandlerMain(frame, cb);
  EXPECT_EQ(size, kResponseSize);
  auto handled = calls(mDir, verify ? "verify_handler" : "oxel_handler");
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(field(handled[0], "data"), "null");
  EXPECT_TRUE(calls(mDir, "data_dump").empty());
}

TEST_P(AllocationTest, ResponseObjectIsFreedAfterTheReply) {
  const bool verify = GetParam();
  sp<IZevPlix> plix = new ZevPlix();
  std::vector<uint8_t> frame = makeFrame(4, 1);
  // Starts at 1 so that 0 proves the callback ran and found no rsp_free record yet.
  size_t freedBeforeReply = 1;
  auto cb = [&](const hidl_vec<uint8_t>&) { freedBeforeReply = calls(mDir, "rsp_free").size(); };
  verify ? plix->PxVerifyContentHandlerMain(frame, cb) : plix->PxOxelHandlerMain(frame, cb);
  EXPECT_EQ(freedBeforeReply, 0u);
  EXPECT_EQ(calls(mDir, "rsp_free").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Handlers, AllocationTest, ::testing::Values(false, true));

}  // namespace
