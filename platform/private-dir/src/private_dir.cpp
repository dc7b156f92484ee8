/*
 * Checks that a folder is private to the effective user and replaces files in one step.
 * replaceFile writes a new file beside the target and renames it into place, so a reader finds the
 * old content or the new, not a part of it. It does not check the folder; that is left to
 * usePrivateDir.
 */
#include <platform/private_dir.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform_dir {

namespace {

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A new file under a name no one used before, or -1.
int createFresh(const std::string& dir, const std::string& name, std::string* path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    *path = dir + "/." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A name already taken is worth another try with the next number; any other error is returned
    // at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool usePrivateDir(const std::string& dir, std::string* problem) {
  problem->clear();
  ::mkdir(dir.c_str(), 0700);
  struct stat info;
  // The result of mkdir is not used, since it also fails for a folder that exists; this call
  // decides. lstat describes a link itself, so a link to a folder fails the directory test.
  if (::lstat(dir.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode))
    *problem = dir + " is not a directory";
  else if (info.st_uid != ::geteuid())
    *problem = dir + " belongs to user " + std::to_string(info.st_uid) + ", not to user " + std::to_string(::geteuid());
  else if (info.st_mode & (S_IWGRP | S_IWOTH))
    *problem = dir + " is writable by other users";
  return problem->empty();
}

bool replaceFile(const std::string& dir, const std::string& name, const std::string& data) {
  std::string tmp;
  int fd = createFresh(dir, name, &tmp);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data);
  // close can report a write error that came late, and then the old file has to stay.
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), (dir + "/" + name).c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

}  // namespace platform_dir
