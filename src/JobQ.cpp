/*
 * Runs queued jobs on one worker thread, started by the constructor and joined by the destructor.
 * EnqueueJob and the worker share the deque and the exit flag under one mutex, and the condition
 * variable wakes the worker to look at both again. A job is popped under the lock but handled
 * outside it.
 */
#include "JobQ.h"

#include "Config.h"
#include "ContextGlobal.h"
#include "Debug.h"
#include "Log.h"
#include "ProfileDataJob.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CJob, CObject)
VQ_IMPLEMENT_RTTI(CProfileDataJob, CJob)

void CProfileDataJob::Handle() {
  CConfig::GetInstance().AppendProfileLine(
      Format("queued(%llu), time(%5.2f), program(%p), kernel(%p), name(%s), option(None)\n", 0ull,
             static_cast<double>(m_fTime), static_cast<void*>(nullptr), static_cast<void*>(nullptr), m_szName.c_str()));
}

CThreadJobQ::CThreadJobQ() {
  // What the jobs use must outlive the queue, whose destruction lets the
  // running job finish: create it first, so it is destroyed after.
  CConfig::GetInstance();
  CContextGlobal::GetInstance();
  int error = pthread_create(&m_kThread, nullptr, &CThreadJobQ::thread_function, this);
  if (error != 0)
    VQ_LOG(VQ_LOG_FATAL, nullptr, "Tarv-ThreadJobQ is fail(%d)", error);
  else
    m_bThreadStarted = true;
}

CThreadJobQ::~CThreadJobQ() {
  {
    std::lock_guard<std::mutex> guard(m_kMutex);
    // Set under the mutex, so the worker cannot miss it between testing its wait condition and
    // going to sleep.
    m_bExit = true;
  }
  m_kCond.notify_all();
  // Only a thread that was created may be joined; after the join the worker no longer touches the
  // deque.
  if (m_bThreadStarted) pthread_join(m_kThread, nullptr);
  m_kJobs.clear();
}

int CThreadJobQ::EnqueueJob(CJob* job) {
  {
    std::lock_guard<std::mutex> guard(m_kMutex);
    if (job) m_kJobs.emplace_back(job);
  }
  m_kCond.notify_all();
  return 0;
}

bool CThreadJobQ::IsExitRequested() {
  std::lock_guard<std::mutex> guard(m_kMutex);
  return m_bExit;
}

void* CThreadJobQ::thread_function(void* queue) {
  static_cast<CThreadJobQ*>(queue)->WorkerLoop();
  return nullptr;
}

void CThreadJobQ::WorkerLoop() {
  for (;;) {
    CPointer<CJob> job;
    {
      std::unique_lock<std::mutex> lock(m_kMutex);
      m_kCond.wait(lock, [this] { return !m_kJobs.empty() || m_bExit; });
      // An exit request wins over queued jobs: they are dropped unrun.
      if (m_bExit) return;
      job = m_kJobs.front();
      m_kJobs.pop_front();
    }
    // The lock is free here, so other threads, or the job itself, can enqueue meanwhile.
    job->Handle();
    bool exit = IsExitRequested();
    job = nullptr;
    if (exit) return;
  }
}

}  // namespace VQ
