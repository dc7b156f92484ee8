/*
 * Turns a completed OpenCL event into one line of the profile log. CCLProfileJob::Handle waits on
 * its event through WaitForEventTimes, which fills a CEventTimes, then formats that with
 * ProfileLine and appends the text through CConfig. CHeldReference takes the driver reference at
 * the job's construction and gives it back at its destruction. A failed wait ends the job without
 * a line, while a refused timestamp still gives one, computed with 0 in its place.
 */
#include "cl/CLProfileJob.h"

#include "Config.h"
#include "Debug.h"
#include "Log.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CCLProfileJob, CJob)

namespace {

// One timestamp of a completed event; 0 (logged) when the driver refuses it.
cl_ulong EventTime(cl_event event, cl_profiling_info which, const char* name) {
  cl_ulong value = 0;
  cl_int error = VQ::clGetEventProfilingInfo(event, which, sizeof(value), &value, nullptr);
  if (error == CL_SUCCESS) return value;
  VQ_LOG(VQ_LOG_WARNING, nullptr, "clGetEventProfilingInfo(%s) failed: %d", name, error);
  return 0;
}

}  // namespace

bool WaitForEventTimes(cl_event event, CEventTimes& times) {
  // Profiling times can be queried only once the command is complete, so the wait has to come
  // first.
  cl_int error = VQ::clWaitForEvents(1, &event);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "clWaitForEvents is fail(%d)", error);
    return false;
  }
  times.m_ulQueued = EventTime(event, CL_PROFILING_COMMAND_QUEUED, "COMMAND_QUEUE");
  times.m_ulStart = EventTime(event, CL_PROFILING_COMMAND_START, "COMMAND_START");
  times.m_ulEnd = EventTime(event, CL_PROFILING_COMMAND_END, "COMMAND_END");
  return true;
}

std::string ProfileLine(const CEventTimes& times, const void* program, const void* kernel, const char* name,
                        const char* option) {
  // An end before the start wraps as the unsigned difference it is.
  cl_ulong elapsed = times.m_ulEnd - times.m_ulStart;
  // Nanoseconds become milliseconds: queued is cut to a whole number, the elapsed time keeps two
  // decimals. Queued 7900000, start 8000000 and end 10500000 print queued=7 and a time of 2.50.
  return Format("queued=%llu, time=%5.2f, program=%p, kernel=%p, name=%s, option=%s\n",
                static_cast<unsigned long long>(times.m_ulQueued / 1000000u), static_cast<double>(elapsed) / 1000000.0,
                program, kernel, name, option);
}

template <class T>
CHeldReference<T>::CHeldReference(T handle, Call retain, const char* retainName, Call release, const char* releaseName)
    : m_kHandle(handle), m_pRelease(release), m_szReleaseName(releaseName) {
  cl_int error = retain(handle);
  // A failed retain only turns the later release off; Get still returns the handle.
  m_bHeld = error == CL_SUCCESS;
  if (!m_bHeld) VQ_LOG(VQ_LOG_ERROR, nullptr, "%s is fail(%d)", retainName, error);
}

template <class T>
void CHeldReference<T>::Release() {
  if (!m_bHeld) return;
  // Cleared before the call, so a failed release is not tried again and the destructor does
  // nothing after an explicit Release.
  m_bHeld = false;
  cl_int error = m_pRelease(m_kHandle);
  if (error != CL_SUCCESS) VQ_LOG(VQ_LOG_ERROR, nullptr, "%s is fail(%d)", m_szReleaseName, error);
}

// The member bodies live in this source file, so a job holding another handle type needs its own
// instantiation here.
template class CHeldReference<cl_event>;
template class CHeldReference<cl_program>;
template class CHeldReference<cl_kernel>;

CCLProfileJob::CCLProfileJob(const char* name, cl_event event)
    : m_event(event, &VQ::clRetainEvent, "clRetainEvent", &VQ::clReleaseEvent, "clReleaseEvent"),
      m_szName(name ? name : "Unknown") {}

CCLProfileJob::~CCLProfileJob() = default;

void CCLProfileJob::Handle() {
  CEventTimes times;
  if (!WaitForEventTimes(m_event.Get(), times)) return;
  CConfig::GetInstance().AppendProfileLine(ProfileLine(times, nullptr, nullptr, m_szName.c_str(), "None"));
}

}  // namespace VQ
