#include "shell/win32/page_window.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <optional>

#include "applog/log.h"
#include "base/win32.h"

namespace tavrix::win32shell {

namespace {

constexpr const wchar_t* kEdgeAppPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The path Edge's installer registered, the user's own key first; nullopt
// when neither names a file that exists.
std::optional<std::wstring> edgePath() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    DWORD bytes = 0;
    if (RegGetValueW(root, kEdgeAppPath, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
      continue;
    std::wstring path(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, kEdgeAppPath, nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes) !=
        ERROR_SUCCESS)
      continue;
    path.resize(wcslen(path.c_str()));
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
      path = path.substr(1, path.size() - 2);
    if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  return std::nullopt;
}

struct WindowSearch {
  DWORD pid;
  HWND found;
};

// A visible top-level window of the process pid, or null.
HWND visibleWindowOf(DWORD pid) {
  WindowSearch search{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<WindowSearch*>(p);  // NOLINT(performance-no-int-to-ptr)
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != s->pid || !IsWindowVisible(w) || GetWindow(w, GW_OWNER) != nullptr)
          return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class BrowserPageWindow : public PageWindow {
 public:
  explicit BrowserPageWindow(std::filesystem::path profileDir)
      : profileDir_(std::move(profileDir)) {}
  ~BrowserPageWindow() override {
    if (edge_.hProcess != nullptr) CloseHandle(edge_.hProcess);
  }
  BrowserPageWindow(const BrowserPageWindow&) = delete;
  BrowserPageWindow& operator=(const BrowserPageWindow&) = delete;

  void show(const std::string& url) override {
    if (raiseEdge()) return;
    if (auto edge = edgePath()) {
      if (openInEdge(*edge, url)) return;
    }
    // The default browser, through the address's own association.
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(),
                                                     nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) applog::logf("tray: open the page in the default browser: failed ({})", r);
  }

 private:
  // The Edge window opened before, brought forward; false when it has gone.
  bool raiseEdge() {
    if (edge_.hProcess == nullptr) return false;
    if (WaitForSingleObject(edge_.hProcess, 0) != WAIT_TIMEOUT) {
      CloseHandle(edge_.hProcess);
      edge_ = {};
      return false;
    }
    HWND w = visibleWindowOf(edge_.dwProcessId);
    if (w == nullptr) return false;
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    SetForegroundWindow(w);
    return true;
  }

  bool openInEdge(const std::wstring& edge, const std::string& url) {
    // The address is ours (loopback, port and a hex token): nothing to quote.
    std::wstring cmd = L"\"" + edge + L"\" --app=" + win32::widen(url) + L" --user-data-dir=\"" +
                       profileDir_.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(edge.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      applog::logf("tray: start Edge: {}", win32::error(GetLastError()).text());
      return false;
    }
    CloseHandle(pi.hThread);
    if (edge_.hProcess != nullptr) CloseHandle(edge_.hProcess);
    edge_ = {.hProcess = pi.hProcess, .dwProcessId = pi.dwProcessId};
    return true;
  }

  std::filesystem::path profileDir_;
  struct {
    HANDLE hProcess = nullptr;
    DWORD dwProcessId = 0;
  } edge_;  // the Edge this window started, while it may still run
};

}  // namespace

std::unique_ptr<PageWindow> browserPageWindow(std::filesystem::path profileDir) {
  return std::make_unique<BrowserPageWindow>(std::move(profileDir));
}

}  // namespace tavrix::win32shell
