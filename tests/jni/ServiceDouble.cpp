/*
 * Spawns the service program with a pipe on each of its standard streams and exchanges text lines
 * with it. A reader thread appends each output line to mLines under mLock and wakes next(), which
 * searches there for a prefix. stop() and kill() both end in reap(), which resets the process
 * state so that start() can be called again.
 */
#include "ServiceDouble.h"

#include <camera_double/HexText.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>

extern char** environ;

namespace jni_test {

std::string Hex(const std::string& bytes) { return camera_double::ToHex(bytes); }
std::string Unhex(const std::string& hex) { return camera_double::FromHex(hex); }

ServiceDouble::~ServiceDouble() { kill(); }

bool ServiceDouble::start() {
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 survive the exec; the original pipe ends are close-on-exec and
  // vanish from the child.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  char* argv[] = {const_cast<char*>(SERVICE_DOUBLE), nullptr};
  const int rc = posix_spawn(&mPid, SERVICE_DOUBLE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // While the parent held this write end, the reader would not see end of file after the child's
  // exit.
  close(fromChild[1]);
  if (rc != 0) {
    mPid = -1;
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  mIn = toChild[1];
  {
    std::lock_guard<std::mutex> guard(mLock);
    // Lines left from an earlier run are skipped, so an old "ready" cannot satisfy the wait below.
    mTaken = mLines.size();
  }
  mReader = std::thread(&ServiceDouble::readLines, this, fromChild[0]);
  return next("ready") == "ready";
}

void ServiceDouble::readLines(int fd) {
  FILE* out = fdopen(fd, "r");
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = getline(&line, &capacity, out)) > 0) {
    std::string text(line, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::lock_guard<std::mutex> guard(mLock);
    mLines.push_back(text);
    mChanged.notify_all();
  }
  free(line);
  fclose(out);
}

void ServiceDouble::command(const std::string& line) {
  const std::string text = line + "\n";
  if (mIn >= 0 && write(mIn, text.data(), text.size()) < 0) perror("service double");
}

std::string ServiceDouble::next(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mLock);
  std::string found;
  mChanged.wait_for(lock, timeout, [&] {
    // Only the matching line is taken: lines of other kinds that came
    // before it stay for later calls, whatever order the service wrote them.
    for (size_t i = mTaken; i < mLines.size(); ++i) {
      if (mLines[i].compare(0, prefix.size(), prefix) == 0) {
        found = mLines[i];
        mLines.erase(mLines.begin() + static_cast<long>(i));
        return true;
      }
    }
    return false;
  });
  return found;
}

void ServiceDouble::reap() {
  if (mPid > 0) waitpid(mPid, nullptr, 0);
  mPid = -1;
  if (mIn >= 0) close(mIn);
  mIn = -1;
  // The join comes after waitpid because the reader leaves getline only once the child's end of
  // the pipe is closed.
  if (mReader.joinable()) mReader.join();
}

void ServiceDouble::stop() {
  command("exit");
  reap();
}

void ServiceDouble::kill() {
  if (mPid > 0) ::kill(mPid, SIGKILL);
  reap();
}

}  // namespace jni_test
