// Timing jobs of replayed OpenCL calls: each waits on the worker thread for
// the event of one call, reads its timestamps and appends one line to the
// profile log. CCLProfileJob times a named call (a map or an unmap).
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include <string>

#include "Job.h"

namespace VQ {

// The profiling timestamps of a completed event, in device nanoseconds; a
// timestamp the driver does not answer reads 0.
struct CEventTimes {
  cl_ulong m_ulQueued = 0;
  cl_ulong m_ulStart = 0;
  cl_ulong m_ulEnd = 0;
};

// Waits for the event and reads its three timestamps; false (logged) when
// the wait fails, so no line is due.
bool WaitForEventTimes(cl_event event, CEventTimes& times);

// The profile line of one timed call.
std::string ProfileLine(const CEventTimes& times, const void* program, const void* kernel, const char* name,
                        const char* option);

// A driver reference taken by a job: retained at construction, released at
// destruction only when the retain succeeded, so failed retains do not
// unbalance the driver's counts. Failures are logged with the call's name.
template <class T>
class CHeldReference {
 public:
  using Call = cl_int (*)(T);
  CHeldReference(T handle, Call retain, const char* retainName, Call release, const char* releaseName);
  ~CHeldReference() { Release(); }
  CHeldReference(const CHeldReference&) = delete;
  CHeldReference& operator=(const CHeldReference&) = delete;

  // Gives the reference back now (once); a job's destructor uses it to
  // release in its own order.
  void Release();

  T Get() const { return m_kHandle; }
  bool IsHeld() const { return m_bHeld; }

 private:
  T m_kHandle;
  Call m_pRelease;
  const char* m_szReleaseName;
  bool m_bHeld = false;
};

class CCLProfileJob : public CJob {
  VQ_DECLARE_RTTI()
 public:
  // Holds one reference to the event; a null name is written as "Unknown".
  CCLProfileJob(const char* name, cl_event event);
  ~CCLProfileJob() override;
  void Handle() override;

  cl_event GetEvent() const { return m_event.Get(); }
  const std::string& GetJobName() const { return m_szName; }
  bool HoldsEvent() const { return m_event.IsHeld(); }

 private:
  CHeldReference<cl_event> m_event;
  std::string m_szName;
};

}  // namespace VQ
