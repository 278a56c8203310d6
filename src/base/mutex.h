// Mutexes the thread-safety analysis can follow (libstdc++'s carry no
// annotations): Mutex with MutexLock, SharedMutex with ReaderLock and
// WriterLock, and CondVar, which waits on a MutexLock.
//
// A predicate handed to CondVar reads guarded fields, so it says so:
//   cv_.wait(lock, [this]() REQUIRES(mu_) { return done_; });
#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "base/thread_annotations.h"

namespace tavrix {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds a Mutex for its scope. unlock() and lock() let its holder step out
// of the lock for a while, e.g. to call out.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    mu_.unlock();
  }

 private:
  friend class CondVar;
  Mutex& mu_;
  bool held_ = true;
};

class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  void lockShared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void unlockShared() RELEASE_SHARED() { mu_.unlock_shared(); }

 private:
  std::shared_mutex mu_;
};

class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lockShared(); }
  ~ReaderLock() RELEASE() { mu_.unlockShared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~WriterLock() RELEASE() { mu_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};

class CondVar {
 public:
  void notifyOne() noexcept { cv_.notify_one(); }
  void notifyAll() noexcept { cv_.notify_all(); }

  void wait(MutexLock& lock) {
    auto l = adopt(lock);
    cv_.wait(l);
    l.release();
  }
  template <class Pred>
  void wait(MutexLock& lock, Pred pred) {
    auto l = adopt(lock);
    cv_.wait(l, std::move(pred));
    l.release();
  }
  // False when it timed out.
  template <class Clock, class Dur>
  bool waitUntil(MutexLock& lock, const std::chrono::time_point<Clock, Dur>& until) {
    auto l = adopt(lock);
    auto st = cv_.wait_until(l, until);
    l.release();
    return st == std::cv_status::no_timeout;
  }
  // The predicate's value when the wait ended.
  template <class Clock, class Dur, class Pred>
  bool waitUntil(MutexLock& lock, const std::chrono::time_point<Clock, Dur>& until, Pred pred) {
    auto l = adopt(lock);
    bool ok = cv_.wait_until(l, until, std::move(pred));
    l.release();
    return ok;
  }
  template <class Rep, class Period, class Pred>
  bool waitFor(MutexLock& lock, const std::chrono::duration<Rep, Period>& d, Pred pred) {
    auto l = adopt(lock);
    bool ok = cv_.wait_for(l, d, std::move(pred));
    l.release();
    return ok;
  }

 private:
  // The MutexLock keeps owning the mutex; the unique_lock only lends it to
  // the wait and is released before it would unlock.
  static std::unique_lock<std::mutex> adopt(MutexLock& lock) {
    return {lock.mu_.mu_, std::adopt_lock};
  }
  std::condition_variable cv_;
};

}  // namespace tavrix
