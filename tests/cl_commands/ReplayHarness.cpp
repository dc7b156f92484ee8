#include "ReplayHarness.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "Stream.h"

extern char** environ;

namespace cmdtest {

const char kRecordVariable[] = "CMDTEST_RECORD";

bool SaveCommands(const std::vector<VQ::CObject*>& commands, const std::string& path) {
  VQ::CStream stream;
  for (VQ::CObject* command : commands)
    if (!stream.Insert(command)) return false;
  return stream.Save(path.c_str());
}

std::vector<VQ::CPointer<VQ::CObject>> LoadCommands(const std::string& path) {
  std::vector<VQ::CPointer<VQ::CObject>> objects;
  VQ::CStream stream;
  if (!stream.Load(path.c_str())) return objects;
  for (int i = 0; i < stream.GetObjectCount(); ++i) objects.emplace_back(stream.GetObjectAt(i));
  return objects;
}

int RunReplayProcess(const std::string& filter, const std::string& recordPath,
                     const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  env.push_back(std::string(kRecordVariable) + "=" + recordPath);
  // Later entries of the same name are meant to win: drop earlier ones.
  for (const std::string& extra : environment) {
    // The name keeps its '=', so "POCL_DEVICES=pthread" replaces only entries starting with
    // "POCL_DEVICES=", not longer names that share the beginning.
    std::string name = extra.substr(0, extra.find('=') + 1);
    for (std::string& kept : env)
      if (kept.compare(0, name.size(), name) == 0) kept.clear();
    env.push_back(extra);
  }
  std::vector<char*> envp;
  for (std::string& entry : env)
    if (!entry.empty()) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), filterArgument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child ended by a signal has no exit status and counts as -1, so a crash cannot pass for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReplayRecordPath() {
  const char* path = std::getenv(kRecordVariable);
  return path ? path : "";
}

}  // namespace cmdtest
