// Record in this process, replay in a fresh one: the test program runs
// itself again with a filter naming the replay half, so the recorded handles
// are foreign where they are replayed.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Object.h"
#include "TempFolder.h"

namespace cmdtest {

// The environment variable that hands the replay half its record file.
extern const char kRecordVariable[];

// Saves the commands as top-level objects of one record stream.
bool SaveCommands(const std::vector<VQ::CObject*>& commands, const std::string& path);
// The top-level objects of a record file, in order; empty when it fails.
std::vector<VQ::CPointer<VQ::CObject>> LoadCommands(const std::string& path);

// Runs this program with the gtest filter and the extra environment entries
// ("NAME=value"; the record variable is set to recordPath); its exit status,
// or -1 when it could not be run.
int RunReplayProcess(const std::string& filter, const std::string& recordPath,
                     const std::vector<std::string>& environment = {});

// The record path of the replay half; empty in a normal run.
std::string ReplayRecordPath();

// The replay half is skipped in a normal run of the program.
#define REPLAY_HALF_ONLY() \
  if (cmdtest::ReplayRecordPath().empty()) GTEST_SKIP() << "replay half, run by its recording test"

template <class T>
T* As(const VQ::CPointer<VQ::CObject>& object) {
  return VQ::ObjectCast<T>(object.Get());
}

}  // namespace cmdtest
