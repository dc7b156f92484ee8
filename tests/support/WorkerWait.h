// Test helper: waits (bounded) until the job queue's worker has run every
// job enqueued before, by enqueuing one that signals.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "JobQ.h"

class SignalJob : public VQ::CJob {
 public:
  explicit SignalJob(std::promise<void>& done) : m_kDone(done) {}
  void Handle() override { m_kDone.set_value(); }

 private:
  std::promise<void>& m_kDone;
};

inline void WaitForWorker(VQ::CThreadJobQ& queue) {
  std::promise<void> done;
  queue.EnqueueJob(new SignalJob(done));
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
