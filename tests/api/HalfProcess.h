// The re-run of this test program for the halves of a test that replay in
// a fresh process, so the recorded handles are foreign where they replay.
#pragma once
#include <string>
#include <vector>

namespace apitest {

// The environment variable naming the record a replay half works on.
extern const char kRecordVariable[];

// Runs this program again with only the tests of filter, the record
// variable set to record and the extra "NAME=value" entries; the exit
// status, or -1 when it could not run.
int RunHalf(const std::string& filter, const std::string& record, const std::vector<std::string>& environment = {});

// The record of a replay half; empty in a normal run.
std::string HalfRecord();

#define REPLAY_HALF_ONLY() \
  if (apitest::HalfRecord().empty()) GTEST_SKIP() << "run by its recording test in a process of its own"

}  // namespace apitest
