// A unit of work run later on the job queue's worker thread.
#pragma once
#include "Object.h"

namespace VQ {

class CJob : public CObject {
  VQ_DECLARE_RTTI()
 public:
  virtual void Handle() = 0;
};

}  // namespace VQ
