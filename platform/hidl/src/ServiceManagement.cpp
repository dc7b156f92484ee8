/*
 * Publishes binder services to other processes through small record files in a registry directory,
 * one per service name. Registering exports the binder, writes its socket address and object id to
 * the file and keeps the binder in a process-wide map. A lookup reads the file back, probes the
 * address and resolves the pair to a binder. Waiting lookups and registration notifications sleep
 * on inotify, and both set the watch before their first read, so a record written in between still
 * wakes them.
 */
#include <hidl/ServiceManagement.h>

#include <android/log.h>
#include <platform/private_dir.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "ProcessState.h"
#include "Wire.h"

namespace android {
namespace hardware {
namespace details {

namespace {

using ::android::hidl::manager::V1_0::IServiceNotification;

struct Record {
  std::string address;
  uint64_t id = 0;
};

// The name becomes part of a file name, so a slash, a zero byte or a leading dot is refused, as is
// an empty name or one over 200 bytes.
bool validName(const std::string& s) {
  return !s.empty() && s.size() <= 200 && s[0] != '.' && s.find('/') == std::string::npos &&
         s.find('\0') == std::string::npos;
}

std::string recordName(const std::string& descriptor, const std::string& instance) {
  return descriptor + "%" + instance;
}

bool readRecord(const std::string& dir, const std::string& name, Record* r) {
  std::ifstream in(dir + "/" + name);
  // The fields are split at white space, matching the address and id lines that
  // registerAsServiceInternal writes. A missing file or an id that is no number gives false.
  return static_cast<bool>(in >> r->address >> r->id);
}

bool isLive(const Record& r) {
  // A record can outlive the process that wrote it, so a successful connect is what shows that
  // someone still listens there.
  int fd = wire::connectTo(r.address);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

sp<IBinder> lookup(const std::string& dir, const std::string& name) {
  Record r;
  if (!readRecord(dir, name, &r)) return nullptr;
  if (r.address != process::selfAddress() && !isLive(r)) return nullptr;
  return process::resolve(r.address, r.id);
}

int waitTimeoutMs() {
  const char* env = std::getenv("HIDL_SERVICE_WAIT_MS");
  // Text that is no number becomes 0, which leaves a waiting lookup with just its first try.
  return env ? std::atoi(env) : 5000;
}

// Blocks until a file in dir is written or moved in, or the time runs out.
void waitForChange(int inotifyFd, int timeoutMs) {
  pollfd p = {inotifyFd, POLLIN, 0};
  // An event, a timeout and an interrupted poll all return alike, so callers must read the
  // registry again to learn what changed.
  if (::poll(&p, 1, timeoutMs) > 0) {
    char buf[4096];
    ssize_t n = ::read(inotifyFd, buf, sizeof(buf));
    (void)n;
  }
}

int watchDir(const std::string& dir) {
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd >= 0 && ::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The registry directory when it is this user's own; empty otherwise, with
// the reason logged when the folder exists but cannot be trusted.
std::string trustedRegistryDir() {
  std::string dir = registryDir();
  std::string problem;
  if (platform_dir::usePrivateDir(dir, &problem)) return dir;
  if (!problem.empty())
    __android_log_print(ANDROID_LOG_ERROR, "hidl", "Refusing the service registry: %s", problem.c_str());
  return std::string();
}

struct LocalServices {
  std::mutex lock;
  std::map<std::string, sp<IBinder>> byName;
};

LocalServices& localServices() {
  // Never deleted, so threads still running at exit can go on using it.
  static LocalServices* l = new LocalServices();
  return *l;
}

}  // namespace

std::string registryDir() {
  const char* env = std::getenv("HIDL_REGISTRY_DIR");
  return env && *env ? env : "/tmp/hidl-registry-" + std::to_string(::geteuid());
}

status_t registerAsServiceInternal(const sp<IBinder>& binder, const std::string& descriptor,
                                   const std::string& instance) {
  if (binder == nullptr || binder->localBinder() == nullptr) return BAD_VALUE;
  if (!validName(descriptor) || !validName(instance)) return BAD_VALUE;
  uint64_t id = 0;
  std::string address = process::exportLocal(binder->localBinder(), &id);
  if (address.empty()) return NO_INIT;
  std::string dir = trustedRegistryDir();
  std::string name = recordName(descriptor, instance);
  if (dir.empty() || !platform_dir::replaceFile(dir, name, address + "\n" + std::to_string(id) + "\n"))
    return PERMISSION_DENIED;
  LocalServices& l = localServices();
  std::lock_guard<std::mutex> guard(l.lock);
  // The strong reference keeps the binder alive after the caller drops its own; registering the
  // same name again replaces it.
  l.byName[name] = binder;
  return OK;
}

sp<IBinder> getRawServiceInternal(const std::string& descriptor, const std::string& instance, bool wait) {
  if (!validName(descriptor) || !validName(instance)) return nullptr;
  std::string dir = trustedRegistryDir();
  if (dir.empty()) return nullptr;
  std::string name = recordName(descriptor, instance);
  int inotifyFd = wait ? watchDir(dir) : -1;  // watch first, so no registration slips by
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitTimeoutMs());
  sp<IBinder> binder = lookup(dir, name);
  while (binder == nullptr && inotifyFd >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A wake-up may concern another service, so each wait covers only what is left: with 5000 ms
    // and an unrelated change after 1200 ms, the next wait is 3800 ms.
    if (left <= 0) break;
    waitForChange(inotifyFd, static_cast<int>(left));
    binder = lookup(dir, name);
  }
  if (inotifyFd >= 0) ::close(inotifyFd);
  return binder;
}

sp<IBinder> getLocalServiceInternal(const std::string& descriptor, const std::string& instance) {
  LocalServices& l = localServices();
  std::lock_guard<std::mutex> guard(l.lock);
  auto it = l.byName.find(recordName(descriptor, instance));
  return it == l.byName.end() ? nullptr : it->second;
}

bool registerForNotificationsInternal(const std::string& descriptor, const std::string& instance,
                                      const sp<IServiceNotification>& notification) {
  if (notification == nullptr || !validName(descriptor) || !validName(instance)) return false;
  std::string dir = trustedRegistryDir();
  if (dir.empty()) return false;
  int inotifyFd = watchDir(dir);
  if (inotifyFd < 0) return false;
  std::string name = recordName(descriptor, instance);
  std::thread([=] {
    Record last;
    bool preexisting = true;
    for (;;) {
      Record r;
      // Rewriting the same address and id is not reported twice. A record whose address does not
      // answer is not stored in last, so the next change tries it again.
      if (readRecord(dir, name, &r) && (r.address != last.address || r.id != last.id) &&
          (r.address == process::selfAddress() || isLive(r))) {
        last = r;
        notification->onRegistration(descriptor, instance, preexisting);
      }
      // Only the first pass can find a record from before the call; what turns up after a wait
      // counts as new.
      preexisting = false;
      waitForChange(inotifyFd, -1);
    }
  }).detach();
  return true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
