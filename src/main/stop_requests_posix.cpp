#include <pthread.h>

#include <csignal>
#include <thread>

#include "main/stop_requests.h"

namespace tavrix {

void watchStopRequests(std::function<void()> onStop) {
  // Blocked here, so only the watcher below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread([set = stopSignals, onStop = std::move(onStop)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      onStop();
    }
  }).detach();
}

}  // namespace tavrix
