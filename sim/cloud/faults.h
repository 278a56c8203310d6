// Fault modes of the simulated service, switchable while it runs. A fault
// applies to requests whose path starts with its prefix, for a number of
// answers or until cleared. "unreachable" is not answered here at all: the
// server stops listening instead (CloudSim::setUnreachable).
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace tavrix::cloudsim {

struct Fault {
  // "401", "500", "503": a JSON error answer; "html502": an HTML gateway
  // page with status 502; "malformed": status 200 with broken JSON;
  // "slow": the normal answer after delayMs.
  std::string mode;
  std::string pathPrefix = "/api/";
  int count = 0;  // answers affected; 0 until cleared
  int delayMs = 0;
};

// Reads {"mode", "path", "count", "delayMs"}; an unknown mode is an error.
Result<Fault> parseFault(const json& j);

class FaultSwitch {
 public:
  void set(Fault f);
  void clear();
  // The fault for a request to path, counting it as used; nullopt for none.
  std::optional<Fault> take(const std::string& path);

 private:
  std::mutex mu_;
  std::optional<Fault> fault_;  // guarded by mu_
};

}  // namespace tavrix::cloudsim
