#include "base/context.h"

#include <cstdint>
#include <map>
#include <thread>
#include <vector>

namespace tavrix {

struct Context::State {
  Mutex mu;
  CondVar cv;
  std::optional<Error> err GUARDED_BY(mu);
  std::optional<Clock::time_point> deadline;  // fixed at creation
  std::map<uint64_t, std::function<void()>> callbacks GUARDED_BY(mu);
  uint64_t nextId GUARDED_BY(mu) = 1;
  bool cancellable = true;

  void finish(const Error& e) {
    std::map<uint64_t, std::function<void()>> cbs;
    {
      MutexLock lock(mu);
      if (err) return;
      err = e;
      cbs.swap(callbacks);
    }
    cv.notifyAll();
    for (auto& [id, fn] : cbs) fn();
  }
};

namespace {

// One thread fires every deadline; it starts on first use.
class DeadlineTimer {
 public:
  static DeadlineTimer& instance() {
    static auto* t = new DeadlineTimer();  // never destroyed: outlives all contexts
    return *t;
  }
  void add(Clock::time_point at, const std::weak_ptr<Context::State>& s) {
    {
      MutexLock lock(mu_);
      due_.emplace(at, s);
      if (!started_) {
        started_ = true;
        std::thread([this] { loop(); }).detach();
      }
    }
    cv_.notifyOne();
  }
  // Forgets the entry of a context that ended before its deadline, so an
  // agent that runs for weeks does not keep one per finished request until
  // its deadline comes.
  void remove(Clock::time_point at, const std::weak_ptr<Context::State>& s) {
    MutexLock lock(mu_);
    auto [lo, hi] = due_.equal_range(at);
    for (auto it = lo; it != hi; ++it) {
      if (!it->second.owner_before(s) && !s.owner_before(it->second)) {
        due_.erase(it);
        return;
      }
    }
  }
  size_t pending() {
    MutexLock lock(mu_);
    return due_.size();
  }

 private:
  void loop() {
    MutexLock lock(mu_);
    for (;;) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = due_.begin();
      // A copy: remove() may erase the entry while this waits.
      const Clock::time_point next = it->first;
      if (Clock::now() < next) {
        cv_.waitUntil(lock, next);
        continue;
      }
      auto s = it->second.lock();
      due_.erase(it);
      lock.unlock();
      if (s) s->finish(DeadlineExceeded);
      lock.lock();
    }
  }
  Mutex mu_;
  CondVar cv_;
  std::multimap<Clock::time_point, std::weak_ptr<Context::State>> due_ GUARDED_BY(mu_);
  bool started_ GUARDED_BY(mu_) = false;
};

// The callback key of a deadline's own clean-up; others count up from 1.
constexpr uint64_t kForgetDeadline = UINT64_MAX;

std::shared_ptr<Context::State> makeChild(const Context& parent) {
  auto child = std::make_shared<Context::State>();
  child->deadline = parent.deadline();
  std::weak_ptr<Context::State> weak = child;
  if (parent.state()->cancellable) {
    std::weak_ptr<Context::State> pw = parent.state();
    uint64_t id = parent.onDone([weak, pw] {
      auto c = weak.lock();
      auto p = pw.lock();
      if (!c || !p) return;
      std::optional<Error> e;
      {
        MutexLock lock(p->mu);
        e = p->err;
      }
      c->finish(e ? *e : Cancelled);
    });
    // Drop the parent's callback when the child ends first, so long-lived
    // parents do not collect callbacks of finished children.
    std::weak_ptr<Context::State> pweak = parent.state();
    MutexLock lock(child->mu);
    child->callbacks[0] = [pweak, id] {
      if (auto p = pweak.lock()) {
        MutexLock lock(p->mu);
        p->callbacks.erase(id);
      }
    };
  }
  return child;
}

}  // namespace

Context Context::background() {
  static std::shared_ptr<State> root = [] {
    auto s = std::make_shared<State>();
    s->cancellable = false;
    return s;
  }();
  return Context(root);
}

bool Context::done() const { return err().has_value(); }

std::optional<Error> Context::err() const {
  MutexLock lock(s_->mu);
  return s_->err;
}

std::optional<Clock::time_point> Context::deadline() const { return s_->deadline; }

uint64_t Context::onDone(std::function<void()> fn) const {
  {
    MutexLock lock(s_->mu);
    if (!s_->err) {
      uint64_t id = s_->nextId++;
      s_->callbacks.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void Context::removeCallback(uint64_t id) const {
  if (id == 0) return;
  MutexLock lock(s_->mu);
  s_->callbacks.erase(id);
}

bool Context::waitDone(Clock::time_point until) const {
  MutexLock lock(s_->mu);
  return s_->cv.waitUntil(lock, until, [&]() REQUIRES(s_->mu) { return s_->err.has_value(); });
}

std::pair<Context, Context::CancelFn> withCancel(const Context& parent) {
  auto child = makeChild(parent);
  std::weak_ptr<Context::State> weak = child;
  return {Context(child), [weak] {
            if (auto c = weak.lock()) c->finish(Cancelled);
          }};
}

std::pair<Context, Context::CancelFn> withDeadline(const Context& parent, Clock::time_point at) {
  auto child = makeChild(parent);
  if (!child->deadline || at < *child->deadline) {
    child->deadline = at;
    // Under the child's lock: its parent may end it from another thread at
    // any moment, and an ended child needs no timer.
    MutexLock lock(child->mu);
    if (!child->err) {
      std::weak_ptr<Context::State> timed = child;
      child->callbacks[kForgetDeadline] = [at, timed] {
        DeadlineTimer::instance().remove(at, timed);
      };
      DeadlineTimer::instance().add(at, child);
    }
  }
  std::weak_ptr<Context::State> weak = child;
  return {Context(child), [weak] {
            if (auto c = weak.lock()) c->finish(Cancelled);
          }};
}

std::pair<Context, Context::CancelFn> withTimeout(const Context& parent, Duration d) {
  return withDeadline(parent, Clock::now() + d);
}

Context withoutCancel(const Context& /*parent*/) {
  // No values are carried by contexts here, so detaching is a fresh root.
  auto s = std::make_shared<Context::State>();
  s->cancellable = false;
  return Context(std::move(s));
}

size_t pendingDeadlines() { return DeadlineTimer::instance().pending(); }

Status sleepFor(const Context& ctx, Duration d) {
  if (ctx.waitDone(Clock::now() + d)) return fail(*ctx.err());
  return {};
}

DoneWaker::DoneWaker(const Context& ctx, Mutex& mu, CondVar& cv)
    : ctx_(ctx), id_(ctx.onDone([&mu, &cv] {
        // Taking the waiter's lock orders the wake-up after its predicate check.
        { MutexLock lock(mu); }
        cv.notifyAll();
      })) {}

DoneWaker::~DoneWaker() { ctx_.removeCallback(id_); }

}  // namespace tavrix
