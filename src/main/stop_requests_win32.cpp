// The console's Ctrl-C, Ctrl-Break and close events. Windows calls the
// handler on a thread of its own for each event; a handler that returns TRUE
// keeps the process from being ended for it.
#include <windows.h>

#include <mutex>

#include "main/stop_requests.h"

namespace tavrix {

namespace {

std::mutex handlerMu;
std::function<void()>* current = nullptr;  // guarded by handlerMu; one watcher at a time

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::lock_guard lock(handlerMu);
  if (current == nullptr) return FALSE;
  (*current)();
  return TRUE;
}

}  // namespace

struct StopRequests::Impl {
  std::function<void()> onStop;
  bool installed = false;
};

StopRequests::StopRequests() : impl_(std::make_unique<Impl>()) {}

StopRequests::~StopRequests() { stopWatching(); }

void StopRequests::watch(std::function<void()> onStop) {
  stopWatching();
  {
    std::lock_guard lock(handlerMu);
    impl_->onStop = std::move(onStop);
    current = &impl_->onStop;
  }
  impl_->installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

// Once the lock is had, no call runs and none can start.
void StopRequests::stopWatching() {
  if (!impl_->installed) return;
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  std::lock_guard lock(handlerMu);
  current = nullptr;
  impl_->installed = false;
}

}  // namespace tavrix
