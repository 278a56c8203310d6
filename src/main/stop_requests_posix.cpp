// SIGINT and SIGTERM, blocked in every thread and taken by sigwait on the
// watcher; the watcher is ended by a SIGUSR1 aimed at it alone.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "main/stop_requests.h"

namespace tavrix {

namespace {
constexpr int kWake = SIGUSR1;
}  // namespace

struct StopRequests::Impl {
  sigset_t set{};
  std::thread watcher;
  std::atomic<bool> closing{false};
};

StopRequests::StopRequests() : impl_(std::make_unique<Impl>()) {
  sigemptyset(&impl_->set);
  sigaddset(&impl_->set, SIGINT);
  sigaddset(&impl_->set, SIGTERM);
  sigaddset(&impl_->set, kWake);
  pthread_sigmask(SIG_BLOCK, &impl_->set, nullptr);
}

StopRequests::~StopRequests() { stopWatching(); }

void StopRequests::watch(std::function<void()> onStop) {
  stopWatching();
  impl_->closing = false;
  impl_->watcher = std::thread([impl = impl_.get(), onStop = std::move(onStop)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&impl->set, &sig) != 0) continue;
      if (impl->closing) return;
      if (sig != kWake) onStop();
    }
  });
}

void StopRequests::stopWatching() {
  if (!impl_->watcher.joinable()) return;
  impl_->closing = true;
  pthread_kill(impl_->watcher.native_handle(), kWake);
  impl_->watcher.join();
}

}  // namespace tavrix
