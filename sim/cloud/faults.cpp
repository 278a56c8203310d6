/*
 * Holds at most one injected fault and hands it to requests whose path matches.
 */
#include "sim/cloud/faults.h"

namespace tavrix::cloudsim {

Result<Fault> parseFault(const json& j) {
  Fault f;
  JsonFields in(j, "Fault");
  in.str("mode", f.mode);
  in.str("path", f.pathPrefix);
  in.integer("count", f.count);
  in.integer("delayMs", f.delayMs);
  if (auto st = in.status(); !st) return fail(st.error());
  // "none" is not a mode here and is refused like any unknown one.
  for (const char* known : {"401", "500", "503", "html502", "malformed", "slow"}) {
    if (f.mode == known) return f;
  }
  return fail(errorf("unknown fault mode {}", f.mode));
}

void FaultSwitch::set(Fault f) {
  std::lock_guard lock(mu_);
  fault_ = std::move(f);
}

void FaultSwitch::clear() {
  std::lock_guard lock(mu_);
  fault_.reset();
}

std::optional<Fault> FaultSwitch::take(const std::string& path) {
  std::lock_guard lock(mu_);
  // An empty prefix matches every path.
  if (!fault_ || !path.starts_with(fault_->pathPrefix)) return std::nullopt;
  Fault f = *fault_;
  // A count of 2 serves two requests and then clears itself; 0 lasts until clear() or set(). The
  // lock stops two requests from both taking the last one.
  if (fault_->count > 0) {
    --fault_->count;
    if (fault_->count == 0) fault_.reset();
  }
  return f;
}

}  // namespace tavrix::cloudsim
