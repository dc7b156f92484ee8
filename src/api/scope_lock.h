// The scope lock through which the public API takes every lock, and the
// log line of a failing thread-library call.
#pragma once
#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "Debug.h"

namespace VQ {

// Logs a thread-library call that answered an error (a timeout is not one);
// the work goes on either way.
inline void LogPthreadFailure(int error, const char* file, int line, const char* call) {
  if (error == 0 || error == ETIMEDOUT) return;
  char text[128];
  const char* reason = strerror_r(error, text, sizeof(text));
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "[PTHREAD] %s: %d: %s: %s\n", file, line, call, reason);
}

}  // namespace VQ

// Runs a thread-library call and logs it, as written, when it fails.
#define VQ_PTHREAD_CHECK(call) VQ::LogPthreadFailure((call), __FILE__, __LINE__, #call)

// Holds a mutex for the rest of the scope. A failing lock or unlock is
// logged and otherwise ignored: the guard never throws nor aborts.
class ScoreLock {
 public:
  explicit ScoreLock(pthread_mutex_t* mutex) : m_mutScopeLock(mutex) {
    VQ_PTHREAD_CHECK(pthread_mutex_lock(m_mutScopeLock));
  }
  ~ScoreLock() { VQ_PTHREAD_CHECK(pthread_mutex_unlock(m_mutScopeLock)); }
  ScoreLock(const ScoreLock&) = delete;
  ScoreLock& operator=(const ScoreLock&) = delete;

 private:
  pthread_mutex_t* m_mutScopeLock;
};
