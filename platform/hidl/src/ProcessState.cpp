#include "ProcessState.h"

#include <android/log.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Wire.h"

namespace android {
namespace hardware {
namespace process {

namespace {

// The most connections served at once; further ones are closed at accept.
constexpr int kMaxConnections = 256;
// How long a reply may wait for its peer to read; a peer that reads nothing
// for that long is dropped, so it cannot hold up the pool.
constexpr int kSendTimeoutMs = 2000;
// Waits of the accept loop while the process is out of descriptors or memory.
constexpr int kFirstBackoffMs = 10;
constexpr int kLastBackoffMs = 1000;

std::atomic<int> gConnections{0};

// One accepted connection; the fd is closed when the last user lets go.
struct Connection {
  explicit Connection(int f) : fd(f) { ++gConnections; }
  ~Connection() {
    ::close(fd);
    --gConnections;
  }
  // Ends the connection: its reader stops and its queued calls are skipped.
  void drop() {
    dropped = true;
    ::shutdown(fd, SHUT_RDWR);
  }
  const int fd;
  std::mutex writeLock;
  std::atomic<bool> dropped{false};
};

void logError(const char* format, int value) { __android_log_print(ANDROID_LOG_ERROR, "hidl", format, value); }

struct Job {
  std::shared_ptr<Connection> conn;
  uint64_t objectId;
  uint32_t code;
  uint32_t flags;
  std::vector<uint8_t> data;
};

// Everything here lives until the process ends (never destroyed, so threads
// still running at exit find it intact).
struct State {
  std::mutex lock;
  std::condition_variable jobReady;
  std::deque<Job> jobs;
  std::string address;
  int listenFd = -1;
  bool started = false;
  size_t maxThreads = 1;
  bool callerWillJoin = false;
  size_t spawned = 0;
  uint64_t nextId = 1;
  std::map<uint64_t, sp<BHwBinder>> objects;
  std::map<const BHwBinder*, uint64_t> ids;
  std::map<std::pair<std::string, uint64_t>, wp<BpHwBinder>> proxies;
};

State& state() {
  static State* s = new State();
  return *s;
}

sp<BHwBinder> findObject(uint64_t id) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.objects.find(id);
  return it == s.objects.end() ? nullptr : it->second;
}

void sendReply(Connection& conn, status_t status, const Parcel& reply) {
  std::vector<uint8_t> payload(sizeof(status) + reply.dataSize());
  std::memcpy(payload.data(), &status, sizeof(status));
  if (reply.dataSize()) std::memcpy(payload.data() + sizeof(status), reply.data(), reply.dataSize());
  std::lock_guard<std::mutex> guard(conn.writeLock);
  if (!conn.dropped && !wire::sendFrame(conn.fd, payload)) conn.drop();
}

void runJob(Job& job) {
  if (job.conn->dropped) return;
  Parcel data;
  data.setData(job.data.data(), job.data.size());
  Parcel reply;
  sp<BHwBinder> target = findObject(job.objectId);
  status_t status = target ? target->transact(job.code, data, &reply, job.flags) : BAD_VALUE;
  if (!(job.flags & IBinder::FLAG_ONEWAY)) sendReply(*job.conn, status, reply);
}

void poolLoop() {
  State& s = state();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> guard(s.lock);
      s.jobReady.wait(guard, [&] { return !s.jobs.empty(); });
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
    }
    runJob(job);
  }
}

// Starts pool threads up to what the configuration asks; s.lock held.
void spawnPoolThreadsLocked(State& s) {
  size_t target = s.callerWillJoin ? (s.maxThreads > 0 ? s.maxThreads - 1 : 0) : s.maxThreads;
  for (; s.spawned < target; ++s.spawned) std::thread(poolLoop).detach();
}

bool parseCall(const std::vector<uint8_t>& frame, Job* job) {
  const size_t header = 1 + sizeof(uint64_t) + 2 * sizeof(uint32_t);
  if (frame.size() < header) return false;
  size_t pos = 1;
  std::memcpy(&job->objectId, &frame[pos], sizeof(uint64_t));
  pos += sizeof(uint64_t);
  std::memcpy(&job->code, &frame[pos], sizeof(uint32_t));
  pos += sizeof(uint32_t);
  std::memcpy(&job->flags, &frame[pos], sizeof(uint32_t));
  pos += sizeof(uint32_t);
  job->data.assign(frame.begin() + static_cast<std::ptrdiff_t>(pos), frame.end());
  return true;
}

// Reads the calls of one connection and queues them for the pool; a watch
// connection just waits here until the client closes it.
void readerLoop(std::shared_ptr<Connection> conn) {
  std::vector<uint8_t> frame;
  while (wire::recvFrame(conn->fd, &frame)) {
    if (frame.empty() || frame[0] != wire::kCall) continue;
    Job job;
    if (!parseCall(frame, &job)) break;
    job.conn = conn;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.jobs.push_back(std::move(job));
    s.jobReady.notify_one();
  }
}

bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS; }

// Gives an accepted socket its send timeout and a reader thread; a socket
// over the cap, or one no thread can be started for, is closed.
void serve(int fd) {
  if (gConnections.load() >= kMaxConnections) {
    logError("Refusing a connection: %d connections are open", gConnections.load());
    ::close(fd);
    return;
  }
  timeval timeout = {kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  auto conn = std::make_shared<Connection>(fd);
  try {
    std::thread(readerLoop, conn).detach();
  } catch (const std::system_error& e) {
    logError("Closing a connection: no reader thread (error %d)", e.code().value());
  }
}

// Accepts for the life of the process. Running out of descriptors or memory
// only pauses it, with waits growing up to kLastBackoffMs.
void acceptLoop(int listenFd) {
  int backoffMs = 0;
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      backoffMs = std::min(std::max(backoffMs * 2, kFirstBackoffMs), kLastBackoffMs);
      if (outOfResources(error) && backoffMs == kFirstBackoffMs) logError("accept failed (errno %d); waiting", error);
      std::this_thread::sleep_for(std::chrono::milliseconds(backoffMs));
      continue;
    }
    backoffMs = 0;
    if (!wire::peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    serve(fd);
  }
}

// Starts the endpoint on first use; s.lock held.
bool startLocked(State& s) {
  if (s.started) return true;
  s.listenFd = wire::listenOnNewAddress(&s.address);
  if (s.listenFd < 0) return false;
  s.started = true;
  std::thread(acceptLoop, s.listenFd).detach();
  spawnPoolThreadsLocked(s);
  return true;
}

// ---- death watch ------------------------------------------------------------

struct Watcher {
  std::mutex lock;
  std::map<int, wp<BpHwBinder>> watched;
  std::vector<int> toClose;  // unwatched fds, closed by the watch thread
  int wakeRead = -1;
  int wakeWrite = -1;
  bool started = false;
};

Watcher& watcher() {
  static Watcher* w = new Watcher();
  return *w;
}

void wake(Watcher& w) {
  char c = 0;
  ssize_t n = ::write(w.wakeWrite, &c, 1);
  (void)n;
}

void watchLoop() {
  Watcher& w = watcher();
  for (;;) {
    std::vector<pollfd> fds;
    {
      std::lock_guard<std::mutex> guard(w.lock);
      for (int fd : w.toClose) ::close(fd);
      w.toClose.clear();
      fds.push_back({w.wakeRead, POLLIN, 0});
      for (auto& entry : w.watched) fds.push_back({entry.first, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char buf[64];
      ssize_t n = ::read(w.wakeRead, buf, sizeof(buf));
      (void)n;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      sp<BpHwBinder> proxy;
      {
        std::lock_guard<std::mutex> guard(w.lock);
        auto it = w.watched.find(fds[i].fd);
        if (it == w.watched.end()) continue;  // unwatched meanwhile
        proxy = it->second.promote();
        w.watched.erase(it);
        ::close(fds[i].fd);
      }
      if (proxy) proxy->sendObituary();
    }
  }
}

}  // namespace

std::string exportLocal(const sp<BHwBinder>& binder, uint64_t* id) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!startLocked(s)) return std::string();
  auto it = s.ids.find(binder.get());
  if (it != s.ids.end()) {
    *id = it->second;
  } else {
    *id = s.nextId++;
    s.ids[binder.get()] = *id;
    s.objects[*id] = binder;
  }
  return s.address;
}

sp<IBinder> resolve(const std::string& address, uint64_t id) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.started && address == s.address) {
    auto it = s.objects.find(id);
    return it == s.objects.end() ? nullptr : sp<IBinder>(it->second);
  }
  auto key = std::make_pair(address, id);
  auto it = s.proxies.find(key);
  if (it != s.proxies.end()) {
    sp<BpHwBinder> existing = it->second.promote();
    if (existing && !existing->isDead()) return existing;
  }
  sp<BpHwBinder> proxy = new BpHwBinder(address, id);
  s.proxies[key] = proxy;
  return proxy;
}

std::string selfAddress() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.started ? s.address : std::string();
}

void configurePool(size_t maxThreads, bool callerWillJoin) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.maxThreads = maxThreads;
  s.callerWillJoin = callerWillJoin;
  if (s.started) spawnPoolThreadsLocked(s);
}

void joinPool() {
  {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    startLocked(s);
  }
  poolLoop();
}

void watchDeath(int fd, const wp<BpHwBinder>& proxy) {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.started) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    w.wakeRead = p[0];
    w.wakeWrite = p[1];
    w.started = true;
    std::thread(watchLoop).detach();
  }
  w.watched[fd] = proxy;
  wake(w);
}

void unwatchDeath(int fd) {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.watched.find(fd);
  if (it == w.watched.end()) return;
  w.watched.erase(it);
  w.toClose.push_back(fd);
  wake(w);
}

}  // namespace process
}  // namespace hardware
}  // namespace android
