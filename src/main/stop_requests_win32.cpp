#include <windows.h>

#include <utility>

#include "main/stop_requests.h"

namespace tavrix {

namespace {

// Never destroyed: the console may call the handler as the process ends.
std::function<void()>* handler =
    nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  (*handler)();
  return TRUE;
}

}  // namespace

// Windows runs the handler on a thread of its own, as the POSIX watcher does.
void watchStopRequests(std::function<void()> onStop) {
  handler =
      new std::function<void()>(std::move(onStop));  // NOLINT(cppcoreguidelines-owning-memory)
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace tavrix
