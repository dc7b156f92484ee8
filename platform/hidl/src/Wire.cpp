/*
 * Connects processes of one user through abstract Unix sockets and moves whole frames over them. A
 * server gets a random address from listenOnNewAddress, and a client passes that address to
 * connectTo, which also checks who answers. Frames are a four-byte length in the machine's own
 * byte order followed by the payload, with short reads and writes handled underneath.
 */
#include "Wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>

namespace android {
namespace hardware {
namespace wire {

namespace {

// The first part of a frame read; each further part doubles what was read.
constexpr size_t kFirstChunk = 64u << 10;

bool makeSockaddr(const std::string& address, sockaddr_un* sa, socklen_t* len) {
  // Needs "@" and at least one more character; the name may fill sun_path completely, as abstract
  // names need no closing zero.
  if (address.size() < 2 || address[0] != '@' || address.size() > sizeof(sa->sun_path)) return false;
  // Clearing also supplies the leading zero byte, since the "@" itself is not copied. The length
  // passed on must be exact, because further zero bytes would count as part of the name: "@ab"
  // takes 3 bytes of sun_path.
  std::memset(sa, 0, sizeof(*sa));
  sa->sun_family = AF_UNIX;
  // Abstract namespace: a leading zero byte, then the name.
  std::memcpy(sa->sun_path + 1, address.data() + 1, address.size() - 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  return true;
}

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed the stream, which is a failure here even when part of the data
    // has arrived.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string newAddress() {
  std::random_device rd;
  uint64_t r = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[64];
  // At most 33 characters with a ten-digit pid, so it fits both buf and sun_path.
  std::snprintf(buf, sizeof(buf), "@hidl-%d-%016llx", static_cast<int>(::getpid()), static_cast<unsigned long long>(r));
  return buf;
}

}  // namespace

int connectTo(const std::string& address) {
  sockaddr_un sa;
  socklen_t len;
  if (!makeSockaddr(address, &sa, &len)) {
    errno = EINVAL;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    // close may change errno, and callers are to see why connect failed.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  // Whoever answers must run as our own user, as the server checks its
  // clients: a record may point anywhere.
  if (!peerIsSameUser(fd)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int listenOnNewAddress(std::string* address) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Each try draws a new name, so an address already in use costs one of the eight attempts.
    std::string candidate = newAddress();
    sockaddr_un sa;
    socklen_t len;
    if (!makeSockaddr(candidate, &sa, &len)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0 && ::listen(fd, 128) == 0) {
      *address = candidate;
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

bool sendFrame(int fd, const std::vector<uint8_t>& payload) {
  if (payload.size() > kMaxFrame) return false;
  uint32_t size = static_cast<uint32_t>(payload.size());
  // Header and payload go out in separate sends, so threads sharing a socket must take turns or
  // their frames would mix.
  return writeAll(fd, &size, sizeof(size)) && writeAll(fd, payload.data(), payload.size());
}

// The buffer grows with the bytes that arrive, so an announced size alone
// costs no memory.
bool recvFrame(int fd, std::vector<uint8_t>* payload) {
  uint32_t size = 0;
  if (!readAll(fd, &size, sizeof(size)) || size > kMaxFrame) return false;
  payload->clear();
  size_t have = 0;
  while (have < size) {
    // A frame of 200 KB is read up to 64 KB, then 128 KB, then 200 KB, where size caps the
    // doubling.
    size_t next = std::min<size_t>(size, std::max<size_t>(kFirstChunk, 2 * have));
    payload->resize(next);
    if (!readAll(fd, payload->data() + have, next - have)) return false;
    have = next;
  }
  return true;
}

bool peerIsSameUser(int fd) {
  ucred cred;
  socklen_t len = sizeof(cred);
  // The kernel supplies these credentials, not the peer; if they cannot be read, the peer counts
  // as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

}  // namespace wire
}  // namespace hardware
}  // namespace android
