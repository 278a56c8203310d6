// LockFileEx on the file's first byte: the lock belongs to the handle, so
// it goes with the process, and the handle is not inherited by children.
#include <windows.h>

#include "base/instance_lock.h"
#include "base/win32.h"

namespace tavrix {

struct InstanceLock::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

InstanceLock::InstanceLock(std::unique_ptr<Handle> h) : handle_(std::move(h)) {}
InstanceLock::~InstanceLock() = default;
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;

Result<std::optional<InstanceLock>> InstanceLock::tryAcquire(const std::string& path) {
  auto h = std::make_unique<Handle>();
  h->h = CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h->h == INVALID_HANDLE_VALUE) return fail(win32::error("open", path, GetLastError()));
  OVERLAPPED at{};
  if (!LockFileEx(h->h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
      return std::optional<InstanceLock>{};
    return fail(win32::error("lock", path, code));
  }
  return std::optional<InstanceLock>{InstanceLock(std::move(h))};
}

}  // namespace tavrix
