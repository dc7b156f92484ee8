// Appends the duration of a timed host operation to the profile log.
#pragma once
#include <string>

#include "Job.h"

namespace VQ {

class CProfileDataJob : public CJob {
  VQ_DECLARE_RTTI()
 public:
  CProfileDataJob(const char* name, float time) : m_szName(name ? name : "Unknown"), m_fTime(time) {}
  void Handle() override;

  const std::string& GetJobName() const { return m_szName; }

 private:
  std::string m_szName;
  float m_fTime;
};

}  // namespace VQ
