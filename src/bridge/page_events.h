// A run's events as the page receives them: each typed event written as
// JSON under its event name and handed to the shell. This is the one place
// the engine's reports become JSON.
#pragma once

#include "app/shell_services.h"
#include "app/sync/events.h"

namespace tavrix::bridge {

class PageEvents final : public sync::RunEvents {
 public:
  // shell outlives this.
  explicit PageEvents(ShellServices& shell) : shell_(shell) {}

  void state(const sync::SyncState& s) override;
  void transfer(const sync::Transfer& t) override;
  void jobProgress(const cloudapi::ImportJob& job) override;

 private:
  ShellServices& shell_;
};

}  // namespace tavrix::bridge
