/*
 * Starts the running executable again as a child and hands it a record name through the
 * environment. The child reads that name back with HalfRecord, which is how a test tells a replay
 * half from a normal run. The parent blocks until the child has ended.
 */
#include "HalfProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace apitest {

const char kRecordVariable[] = "TARV_API_TEST_RECORD";

int RunHalf(const std::string& filter, const std::string& record, const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, kRecordVariable, std::strlen(kRecordVariable)) != 0) env.emplace_back(*entry);
  env.push_back(std::string(kRecordVariable) + "=" + record);
  for (const std::string& entry : environment) env.push_back(entry);
  std::vector<char*> envp;
  // Taken after the last push_back: growing env later could move the strings and leave these
  // pointers dangling.
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filterArg = "--gtest_filter=" + filter;
  char* argv[] = {&self[0], &filterArg[0], nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HalfRecord() {
  const char* value = std::getenv(kRecordVariable);
  return value ? value : "";
}

}  // namespace apitest
