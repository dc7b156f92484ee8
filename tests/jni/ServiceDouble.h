// Runs the camera-desktop service double as a child process and talks to it
// over its standard input and output.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jni_test {

std::string Hex(const std::string& bytes);
std::string Unhex(const std::string& hex);

class ServiceDouble {
 public:
  ServiceDouble() = default;
  ~ServiceDouble();
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  // Starts the program and waits until it has registered; false on failure.
  bool start();
  // Asks it to leave and reaps it.
  void stop();
  // Kills it with SIGKILL and reaps it.
  void kill();
  void command(const std::string& line);
  // The next output line (after the last one taken) that starts with prefix,
  // taken; empty when none comes within the timeout.
  std::string next(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void readLines(int fd);
  void reap();

  pid_t mPid = -1;
  int mIn = -1;
  std::thread mReader;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<std::string> mLines;  // guarded by mLock
  size_t mTaken = 0;                // lines before it belong to an earlier run; guarded by mLock
};

}  // namespace jni_test
