// Ctrl-C and termination requests, delivered to a callback on a thread of
// this object's own instead of ending the process.
#pragma once

#include <functional>
#include <memory>

namespace tavrix {

class StopRequests {
 public:
  // Takes the requests away from the process's default handling. Make it
  // before any other thread starts, so that none of them receives one.
  StopRequests();
  // Stops watching.
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Calls onStop for each request from now on, one at a time.
  void watch(std::function<void()> onStop);
  // Returns once no call of onStop is running or can start.
  void stopWatching();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrix
