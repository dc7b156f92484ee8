// The process-wide job queue and its one worker thread: jobs run one at a
// time, in the order they were enqueued.
#pragma once
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Job.h"

namespace VQ {

class CThreadJobQ {
 public:
  static CThreadJobQ& GetInstance() {
    static CThreadJobQ gs_kThreadJobQ;
    return gs_kThreadJobQ;
  }

  // Starts the worker. Process code uses GetInstance; a queue of its own is
  // for tests of the queue itself.
  CThreadJobQ();
  // The running job finishes; queued jobs are dropped unrun.
  virtual ~CThreadJobQ();
  CThreadJobQ(const CThreadJobQ&) = delete;
  CThreadJobQ& operator=(const CThreadJobQ&) = delete;

  // Appends the job with one reference and wakes the worker; a null job only
  // wakes it. Returns 0.
  int EnqueueJob(CJob* job);

  static void* thread_function(void* queue);

  // Whether destruction has begun (read under the lock).
  bool IsExitRequested();

 private:
  void WorkerLoop();

  pthread_t m_kThread{};
  bool m_bThreadStarted = false;
  std::mutex m_kMutex;
  std::condition_variable m_kCond;
  std::deque<CPointer<CJob>> m_kJobs;
  bool m_bExit = false;
};

}  // namespace VQ
