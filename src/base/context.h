// Cancellation and deadlines, after Go's context package.
//
// A Context is a cheap handle on shared state. Cancelling a parent cancels
// every child; a child's deadline is never later than its parent's. Once a
// context is done its err() stays Cancelled or DeadlineExceeded for good.
// Every blocking wait in the program takes a Context and returns early with
// that error. All operations are thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/mutex.h"

namespace tavrix {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

class Context {
 public:
  struct State;
  using CancelFn = std::function<void()>;

  // The root: never cancelled, no deadline.
  static Context background();

  bool done() const;
  // Cancelled or DeadlineExceeded once done; nullopt before.
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;

  // Registers a callback run once when the context becomes done (at once if
  // it already is). Returns an id for removeCallback. Callbacks run on the
  // thread that cancels and must not block.
  uint64_t onDone(std::function<void()> fn) const;
  void removeCallback(uint64_t id) const;

  // Blocks until done or `until`, whichever comes first. True when done.
  bool waitDone(Clock::time_point until) const;

  const std::shared_ptr<State>& state() const { return s_; }

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
  friend std::pair<Context, Context::CancelFn> withCancel(const Context& parent);
  friend std::pair<Context, Context::CancelFn> withDeadline(const Context& parent,
                                                            Clock::time_point at);
  friend Context withoutCancel(const Context& parent);
};

std::pair<Context, Context::CancelFn> withCancel(const Context& parent);
std::pair<Context, Context::CancelFn> withDeadline(const Context& parent, Clock::time_point at);
std::pair<Context, Context::CancelFn> withTimeout(const Context& parent, Duration d);
// Same values, but neither the parent's cancellation nor its deadline.
Context withoutCancel(const Context& parent);

// Sleeps for d unless ctx ends first; then returns ctx's error.
Status sleepFor(const Context& ctx, Duration d);

// Deadlines the timer still waits for; a context that ended early has none.
size_t pendingDeadlines();

// Wakes a condition variable when ctx becomes done, for the lifetime of this
// object, so a wait on `cv` can also watch the context.
class DoneWaker {
 public:
  DoneWaker(const Context& ctx, Mutex& mu, CondVar& cv);
  ~DoneWaker();
  DoneWaker(const DoneWaker&) = delete;
  DoneWaker& operator=(const DoneWaker&) = delete;

 private:
  Context ctx_;
  uint64_t id_;
};

}  // namespace tavrix
