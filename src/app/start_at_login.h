// Start at login: the preference in preferences.json and the autostart
// entry it stands for. The entry is changed first and put back when the
// preference cannot be written, so the two never disagree for long.
#pragma once

#include <string>
#include <vector>

#include "app/autostart.h"
#include "app/services/session.h"
#include "base/error.h"

namespace tavrix {

class StartAtLogin {
 public:
  // command: what the entry runs (the program's absolute path, then its
  // arguments); empty where start at login is not offered (the web shell).
  StartAtLogin(Session& session, std::vector<std::string> command);

  // Rewrites the entry when the preference is on: the program may have
  // moved since it was written. At start-up, after the preferences.
  void refresh();
  // Both fail where the shell offers no start at login.
  Result<bool> get();
  Result<bool> set(bool enabled);

 private:
  AutostartEntry entry() const;

  Session& session_;
  std::vector<std::string> command_;
};

}  // namespace tavrix
