#include "apps/vurdata/write_run.h"

namespace vur::vurdata {

WriteRun::~WriteRun() {
  if (active_) engine_.AbortTransaction();
}

int16_t WriteRun::Begin() {
  const int16_t s = engine_.BeginTransaction();
  active_ = s == status::kSuccess;
  return s;
}

int16_t WriteRun::Commit() {
  if (!active_) return status::kNoTransaction;
  active_ = false;
  return engine_.EndTransaction();
}

int16_t WriteRun::TakeBack() {
  if (!active_) return status::kNoTransaction;
  active_ = false;
  return engine_.AbortTransaction();
}

}  // namespace vur::vurdata
