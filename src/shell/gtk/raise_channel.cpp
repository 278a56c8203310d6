/*
 * Signals between processes over a Unix stream socket where the connection itself is the whole
 * message: no data is sent or read. listenForRaise binds the path and watches it from the GLib
 * main loop, while ringRaise connects to the same path and reports whether that worked.
 */
#include "shell/gtk/raise_channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <glib-unix.h>

#include "applog/log.h"
#include "base/error.h"

namespace tavrix::gtkshell {

namespace {

// False when path does not fit a socket address.
bool addressOf(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // Equal size is refused too, because the terminating zero needs a byte: with a 108-byte sun_path
  // the longest path is 107 characters.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string raiseSocketPath(const std::string& folder) {
  return (std::filesystem::path(folder) / "window.sock").string();
}

void listenForRaise(const std::string& path, std::function<void()> onRing) {
  sockaddr_un addr{};
  if (!addressOf(path, addr)) {
    applog::logf("window: no raise socket: the path {} is too long", path);
    return;
  }
  // Non-blocking, so accept4 cannot stall the main loop when a caller has already gone.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    applog::logf("window: raise socket: {}", errnoError(errno));
    return;
  }
  ::unlink(path.c_str());
  // bind fails on a path that already exists, hence the unlink before it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
    applog::logf("window: raise socket: {}", errnoError("listen", path, errno));
    ::close(fd);
    return;
  }
  // Lives as long as the window: the process ends with it.
  auto* ring =
      new std::function<void()>(std::move(onRing));  // NOLINT(cppcoreguidelines-owning-memory)
  g_unix_fd_add(
      fd, G_IO_IN,
      [](gint listener, GIOCondition /*cond*/, gpointer data) -> gboolean {
        int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ::close(c);
          (*static_cast<std::function<void()>*>(data))();
        }
        return G_SOURCE_CONTINUE;
      },
      ring);
}

bool ringRaise(const std::string& path) {
  sockaddr_un addr{};
  if (!addressOf(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // connect succeeds once the listener's queue takes it, so true does not mean onRing has run yet.
  bool rang = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return rang;
}

}  // namespace tavrix::gtkshell
