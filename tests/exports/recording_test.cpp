// Recording through the exported entry points on a stand-in driver: calls
// the driver makes back into the library from inside a call, and the event
// of a call the driver failed.
#include <CL/cl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "Program.h"
#include "fakes/SweepDriver.h"
#define TARV_INTERNAL_TYPES
#include "Status.h"
#include "tarv/tarv.h"

namespace {

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.Load()) << dlerror();
    ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node_), 0);
    ASSERT_EQ(Tarv_TreeNodePushStack(node_), 0);
  }
  void TearDown() override {
    driver_.setHook(-1, nullptr);
    driver_.setEntry(-1, CL_SUCCESS);
    Tarv_TreeNodePopStack();
    Tarv_TreeNodeRelease(node_);
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> classes;
    for (int i = 0; i < node_->GetCommandCount(); ++i)
      if (VQ::CPointer<VQ::CCommand> command = node_->GetCommand(i)) classes.push_back(command->GetRTTIName());
    return classes;
  }
  std::vector<std::string> DriverSaw() {
    std::vector<SweepCall> calls;
    driver_.takeCalls(&calls);
    std::vector<std::string> names;
    for (const SweepCall& call : calls) names.push_back(call.name);
    return names;
  }

  SweepControls driver_;
  Tarv_TreeNode* node_ = nullptr;
};

const cl_command_queue kQueue = reinterpret_cast<cl_command_queue>(0x5150);

void CallBackIntoLibrary() {
  char name[16];
  clGetDeviceInfo(nullptr, CL_DEVICE_NAME, sizeof(name), name, nullptr);
  clFlush(kQueue);
}

TEST_F(Recording, CallsTheDriverMakesBackFromInsideACall) {
  driver_.setHook(kSweep_clFinish, &CallBackIntoLibrary);
  driver_.setEntry(kSweep_clFinish, CL_SUCCESS);
  LogCapture log;
  EXPECT_EQ(clFinish(kQueue), CL_SUCCESS);
  // The query finds no top: forwarded, neither recorded nor warned about;
  // the flush is recorded, ahead of the finish that contains it.
  EXPECT_EQ(DriverSaw(), (std::vector<std::string>{"clGetDeviceInfo", "clFlush", "clFinish"}));
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"CCLFlush", "CCLFinish"}));
  EXPECT_TRUE(log.Matching("clGetDeviceInfo").empty());
}

// After a failed call the event variable holds whatever was left in it (the
// stand-in even writes one); it is not handed over as the call's event.
TEST_F(Recording, EventOfAFailedCallIsNotHandedOver) {
  struct Case {
    cl_int status;
    size_t recorded;
    const char* message;
  };
  const Case cases[] = {
      {CL_SUCCESS, 1, nullptr},
      {CL_OUT_OF_HOST_MEMORY, 0, "'clEnqueueMarker' record failed (17)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    driver_.setEntry(kSweep_clEnqueueMarker, c.status);
    const size_t before = Recorded().size();
    LogCapture log;
    cl_event stale = reinterpret_cast<cl_event>(0xdead0);
    EXPECT_EQ(clEnqueueMarker(kQueue, &stale), c.status);
    EXPECT_EQ(Recorded().size() - before, c.recorded);
    // What the driver left in the variable reaches the caller unchanged.
    EXPECT_EQ(stale, reinterpret_cast<cl_event>(SweepStoredValue(kSweep_clEnqueueMarker, 1)));
    if (c.message) {
      EXPECT_TRUE(log.Contains(c.message));
    } else {
      EXPECT_TRUE(log.Messages().empty());
    }
  }
}

TEST_F(Recording, NullEventPointers) {
  driver_.setEntry(kSweep_clEnqueueMarker, CL_SUCCESS);
  LogCapture log;
  EXPECT_EQ(clEnqueueMarker(kQueue, nullptr), CL_SUCCESS);
  EXPECT_TRUE(log.Contains("'clEnqueueMarker' record failed (17)."));
  EXPECT_TRUE(Recorded().empty());
  // A launch without an event pointer is recorded without an event.
  driver_.setEntry(kSweep_clEnqueueNDRangeKernel, CL_SUCCESS);
  const size_t global = 4;
  EXPECT_EQ(clEnqueueNDRangeKernel(kQueue, reinterpret_cast<cl_kernel>(0x4e0), 1, nullptr, &global, nullptr, 0, nullptr,
                                   nullptr),
            CL_SUCCESS);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"CCLEnqueueNDRangeKernel"}));
}

TEST_F(Recording, MapImageWithoutPitchPointers) {
  driver_.setEntry(kSweep_clEnqueueMapImage, CL_SUCCESS);
  LogCapture log;
  const size_t origin[3] = {}, region[3] = {1, 1, 1};
  cl_int error = 1;
  void* mapped = clEnqueueMapImage(kQueue, reinterpret_cast<cl_mem>(0x3e0), CL_TRUE, CL_MAP_READ, origin, region,
                                   nullptr, nullptr, 0, nullptr, nullptr, &error);
  EXPECT_EQ(mapped, reinterpret_cast<void*>(SweepReturnedValue(kSweep_clEnqueueMapImage)));
  EXPECT_TRUE(log.Contains("no implementation for recording"));
  EXPECT_TRUE(log.Contains("'clEnqueueMapImage' record failed (3)."));
}

}  // namespace

namespace {

// With verbose logging on, a call writes its own entry trace, and the top
// query its own, also while nothing is recorded.
TEST(Tracing, EntryPointAndTopQueryTraceTheirEntry) {
  LogCapture log(VQ_LOG_VERBOSE | 7);
  clFinish(kQueue);
  const std::vector<std::string> wrapper = log.Matching("[Wrapper]");
  ASSERT_EQ(wrapper.size(), 1u);
  EXPECT_NE(wrapper[0].find("tarvOpenCL.cpp:"), std::string::npos) << wrapper[0];
  EXPECT_NE(wrapper[0].find(": clFinish"), std::string::npos) << wrapper[0];
  EXPECT_EQ(log.Matching("Tarv_TreeNodeGetTop").size(), 1u);
}

}  // namespace
