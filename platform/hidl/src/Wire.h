// Socket plumbing between processes: abstract Unix stream sockets named by an
// endpoint address ("@name"), and length-prefixed frames over them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <utils/Errors.h>

namespace android {
namespace hardware {
namespace wire {

// Frame kinds sent by a client.
enum : uint8_t {
  kCall = 1,   // u64 object id, u32 code, u32 flags, parcel bytes
  kWatch = 2,  // nothing: the connection stays open until the server dies
};

constexpr size_t kMaxFrame = 64u << 20;

// A connected socket, or -1 with errno set (EPERM when the peer runs as
// another user).
int connectTo(const std::string& address);
// A listening socket bound to a fresh address, or -1.
int listenOnNewAddress(std::string* address);
bool sendFrame(int fd, const std::vector<uint8_t>& payload);
// False on end of stream, error or an oversized frame.
bool recvFrame(int fd, std::vector<uint8_t>* payload);
// True when the peer runs as our own user.
bool peerIsSameUser(int fd);

}  // namespace wire
}  // namespace hardware
}  // namespace android
