// The job queue with its worker thread, and the memory-copy timing line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Config.h"
#include "JobQ.h"
#include "ProfileDataJob.h"
#include "TempFolder.h"
#include "WorkerWait.h"

namespace {

using namespace VQ;
using std::chrono::seconds;

// Blocks the worker until released; reports that it started and whether it
// was run or only destroyed.
class GateJob : public CJob {
 public:
  // The job keeps raw pointers to the test's promise and flags, so these must outlive the job,
  // including its destruction. A null started means that nobody waits for this job to begin.
  GateJob(std::promise<void>* started, std::shared_future<void> release, bool* ran, bool* destroyed)
      : m_pStarted(started), m_kRelease(release), m_pRan(ran), m_pDestroyed(destroyed) {}
  // Set whether or not Handle ran, so a job dropped from the queue shows destroyed without ran.
  ~GateJob() override { *m_pDestroyed = true; }
  void Handle() override {
    // A promise can be set just once, so each job that reports its start needs its own.
    if (m_pStarted) m_pStarted->set_value();
    m_kRelease.wait();
    *m_pRan = true;
  }

 private:
  std::promise<void>* m_pStarted;
  std::shared_future<void> m_kRelease;
  bool* m_pRan;
  bool* m_pDestroyed;
};

// Builds the log line expected for a job with no program and no kernel. How %p prints null depends
// on the platform, so the text is made at run time and not written out.
std::string Line(const char* name, const char* time) {
  char nil[32];
  std::snprintf(nil, sizeof(nil), "%p", static_cast<void*>(nullptr));
  return std::string("queued(0), time(") + time + "), program(" + nil + "), kernel(" + nil + "), name(" + name +
         "), option(None)\n";
}

// The profile log belongs to the process-wide config. It is cleared before and after each test so
// that lines do not leak from one test into another.
class ProfileLog : public ::testing::Test {
 protected:
  void SetUp() override { CConfig::GetInstance().ClearProfileLog(); }
  void TearDown() override { CConfig::GetInstance().ClearProfileLog(); }
  static std::vector<std::string> Lines() { return CConfig::GetInstance().CopyProfileLog().GetPieces(); }
};

TEST_F(ProfileLog, JobsWriteTheirLinesInEnqueueOrder) {
  CThreadJobQ& queue = CThreadJobQ::GetInstance();
  queue.EnqueueJob(new CProfileDataJob("MemoryCopy", 1.5f));
  // A null name is logged as "Unknown". Times have two decimals and are padded to five characters:
  // 1.5 becomes " 1.50" and 123.456 becomes "123.46".
  queue.EnqueueJob(new CProfileDataJob(nullptr, 123.456f));
  queue.EnqueueJob(new CProfileDataJob("Third", 0.0f));
  // A null job is accepted and leaves no line, so three lines are expected from four calls.
  queue.EnqueueJob(nullptr);
  // The lines are written on the worker thread, so reading the log before the worker is done could
  // miss some.
  WaitForWorker(queue);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{Line("MemoryCopy", " 1.50"), Line("Unknown", "123.46"), Line("Third", " 0.00")}));
}

// Ending profiling does not wait for queued jobs: a line that comes after
// the save stays in the log for the next end.
TEST_F(ProfileLog, ALineQueuedBeforeTheEndArrivesAfterTheSave) {
  CThreadJobQ& queue = CThreadJobQ::GetInstance();
  std::promise<void> started, release;
  bool ran = false, destroyed = false;
  VQConfig_StartProfileCL();
  queue.EnqueueJob(new GateJob(&started, release.get_future().share(), &ran, &destroyed));
  queue.EnqueueJob(new CProfileDataJob("MemoryCopy", 2.0f));
  ASSERT_EQ(started.get_future().wait_for(seconds(10)), std::future_status::ready);
  TempFolder folder;
  std::string path = folder.File("replay_profile.txt");
  EXPECT_EQ(VQConfig_EndProfileCL(path.c_str()), 0);
  release.set_value();
  WaitForWorker(queue);
  std::ifstream file(path);
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "");
  EXPECT_EQ(Lines(), (std::vector<std::string>{Line("MemoryCopy", " 2.00")}));
}

TEST(JobQueue, DestructionLetsTheRunningJobFinishAndDropsTheQueuedOnes) {
  auto queue = std::make_unique<CThreadJobQ>();
  std::promise<void> started, release;
  std::shared_future<void> gate = release.get_future().share();
  bool firstRan = false, firstDestroyed = false, secondRan = false, secondDestroyed = false;
  queue->EnqueueJob(new GateJob(&started, gate, &firstRan, &firstDestroyed));
  // Shares the gate with the first job but passes no promise, since it is expected not to start.
  queue->EnqueueJob(new GateJob(nullptr, gate, &secondRan, &secondDestroyed));
  ASSERT_EQ(started.get_future().wait_for(seconds(10)), std::future_status::ready);

  // Deletion has to wait for the running job, and that job waits for the gate. Deleting on this
  // thread would block before the gate could be opened, so it is done on another one.
  CThreadJobQ* raw = queue.release();
  auto destroyed = std::async(std::launch::async, [raw] { delete raw; });
  // The running job is held until the exit request is in, so the worker
  // cannot take the second job before it.
  auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (!raw->IsExitRequested() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  release.set_value();
  ASSERT_EQ(destroyed.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_TRUE(firstRan);
  EXPECT_TRUE(firstDestroyed);
  EXPECT_FALSE(secondRan);
  // The queue owns the jobs it was given and must destroy even those it did not run.
  EXPECT_TRUE(secondDestroyed);
}

TEST(JobQueue, AnIdleQueueIsDestroyedPromptly) {
  auto queue = std::make_unique<CThreadJobQ>();
  WaitForWorker(*queue);  // the worker is up and waiting again
  // The reset runs on its own thread so that this one can time it. A worker that sleeps through
  // the exit request would miss the ten seconds.
  auto destroyed = std::async(std::launch::async, [&queue] { queue.reset(); });
  EXPECT_EQ(destroyed.wait_for(seconds(10)), std::future_status::ready);
}

TEST(JobQueue, JobsAreObjectsWithTheirOwnTypeRecords) {
  CPointer<CProfileDataJob> job(new CProfileDataJob("x", 1.0f));
  EXPECT_STREQ(job->GetRTTIName(), "CProfileDataJob");
  EXPECT_NE(ObjectCast<CJob>(job.Get()), nullptr);
  // Both types have type records for names and casts but no registered factory, so they cannot be
  // created by name.
  EXPECT_EQ(CObject::FindFactory("CJob"), nullptr);
  EXPECT_EQ(CObject::FindFactory("CProfileDataJob"), nullptr);
}

}  // namespace
