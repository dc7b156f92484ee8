/*
 * Keeps string properties in one file in a per-user folder, so that processes using the same
 * folder see each other's values. Both entry points check the name, find the folder, lock a
 * separate file and load the whole store into a map; a set then changes its entry and writes the
 * whole map back. Nothing is cached between calls, so the folder variable and the file are read
 * afresh for each valid name.
 */
#include <cutils/properties.h>

#include <platform/private_dir.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

typedef std::map<std::string, std::string> Store;

// The store's folder when it is this user's own; empty otherwise, with the
// reason on standard error when the folder exists but cannot be trusted.
std::string storeDir() {
  const char* env = std::getenv("HAL_PROPERTY_DIR");
  std::string dir = env && *env ? env : "/tmp/hal-properties-" + std::to_string(::geteuid());
  std::string problem;
  if (platform_dir::usePrivateDir(dir, &problem)) return dir;
  if (!problem.empty()) std::fprintf(stderr, "properties: refusing the property store: %s\n", problem.c_str());
  return std::string();
}

bool validName(const char* key) {
  if (!key) return false;
  size_t n = std::strlen(key);
  if (n == 0 || n >= PROPERTY_KEY_MAX || key[0] == '.' || key[n - 1] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    char c = key[i];
    // Reading key[i + 1] stays inside the name because a trailing dot was refused above; "a..b"
    // fails at its first dot.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '@' || c == ':' || (c == '.' && key[i + 1] != '.');
    if (!ok) return false;
  }
  return true;
}

// Holds the store's lock file locked for the life of the object.
class StoreLock {
 public:
  // An empty folder name opens nothing, so held() is false and callers need no separate check for
  // a refused store. Without LOCK_NB in op, flock waits for the current holder.
  StoreLock(const std::string& dir, int op)
      : mFd(dir.empty() ? -1 : ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (mFd >= 0 && ::flock(mFd, op) != 0) {
      ::close(mFd);
      mFd = -1;
    }
  }
  ~StoreLock() {
    // Closing the descriptor is what gives up the lock; there is no explicit unlock.
    if (mFd >= 0) ::close(mFd);
  }
  bool held() const { return mFd >= 0; }

 private:
  int mFd;
};

// Records: 32-bit name length, name, 32-bit value length, value.
bool readText(std::istream& in, std::string* s) {
  uint32_t n = 0;
  // The bound keeps a damaged length from asking for a huge string; end of file also ends the read
  // here.
  if (!in.read(reinterpret_cast<char*>(&n), sizeof(n)) || n > 4096) return false;
  s->resize(n);
  return n == 0 || static_cast<bool>(in.read(&(*s)[0], n));
}

void writeText(std::string& out, const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof(n));
  out.append(s);
}

// A missing file gives an empty store. A record cut short ends the loop and keeps the complete
// ones before it; a repeated name keeps its last value.
Store load(const std::string& dir) {
  Store store;
  std::ifstream in(dir + "/properties", std::ios::binary);
  std::string name, value;
  while (readText(in, &name) && readText(in, &value)) store[name] = value;
  return store;
}

bool save(const std::string& dir, const Store& store) {
  std::string bytes;
  for (const auto& entry : store) {
    writeText(bytes, entry.first);
    writeText(bytes, entry.second);
  }
  return platform_dir::replaceFile(dir, "properties", bytes);
}

// Cuts text to PROPERTY_VALUE_MAX - 1 bytes and ends it, so value needs room for
// PROPERTY_VALUE_MAX. Null text gives an empty string and 0.
int copyOut(char* value, const char* text) {
  size_t n = text ? strnlen(text, PROPERTY_VALUE_MAX - 1) : 0;
  if (n) std::memcpy(value, text, n);
  value[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (validName(key)) {
    std::string dir = storeDir();
    StoreLock lock(dir, LOCK_SH);
    if (lock.held()) {
      Store store = load(dir);
      auto it = store.find(key);
      if (it != store.end()) return copyOut(value, it->second.c_str());
    }
  }
  // An invalid name, a refused folder, a failed lock and an absent property all end here.
  return copyOut(value, default_value);
}

extern "C" int property_set(const char* key, const char* value) {
  if (!validName(key) || !value || strnlen(value, PROPERTY_VALUE_MAX) >= PROPERTY_VALUE_MAX) return -1;
  std::string dir = storeDir();
  // The exclusive lock spans load and save; otherwise two setters could load the same map and the
  // later save would drop the other's entry.
  StoreLock lock(dir, LOCK_EX);
  if (!lock.held()) return -1;
  Store store = load(dir);
  // Names under "ro." can be set once: a second set returns -1, even with the same value.
  if (std::strncmp(key, "ro.", 3) == 0 && store.count(key)) return -1;
  store[key] = value;
  return save(dir, store) ? 0 : -1;
}
