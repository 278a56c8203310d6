// InstanceLock: an exclusive lock on a file, held by this process until the
// object goes, and let go by the system when the process ends however it
// ends. Two agents on one configuration folder would remove each other's
// exports and fight over the database; the folder's lock keeps to one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrix {

class InstanceLock {
 public:
  // Creates path when missing and locks it without waiting: nullopt when
  // another process holds the lock, an error when the file cannot be had.
  static Result<std::optional<InstanceLock>> tryAcquire(const std::string& path);

  ~InstanceLock();
  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  struct Handle;
  explicit InstanceLock(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> handle_;
};

}  // namespace tavrix
