#include "shell/win32/tray_shell.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>

#include <fmt/core.h>

#include "app/run_notice.h"
#include "applog/log.h"
#include "base/fs.h"
#include "base/win32.h"
#include "bridge/app_methods.h"
#include "shell/web/web_shell.h"
#include "shell/win32/page_window.h"

namespace tavrix::win32shell {

namespace {

// The tray's hidden window: a second start and the installer find it by
// its class, and taskkill closes it.
constexpr const wchar_t* kWindowClass = L"TavrixSyncAgentTray";
constexpr std::wstring_view kTitle = L"Tavrix Sync Agent";
constexpr UINT kTrayMessage = WM_APP + 1;    // the icon's mouse and balloon events
constexpr UINT kNoticeMessage = WM_APP + 2;  // lParam: a std::wstring to show, then free
constexpr UINT kServedMessage = WM_APP + 3;  // the web shell has stopped serving
constexpr UINT kIconId = 1;
constexpr WORD kAppIcon = 1;  // the resources' icon
// The menu's commands, which a second start posts too.
constexpr UINT_PTR kOpen = 1;
constexpr UINT_PTR kSyncNow = 2;
constexpr UINT_PTR kQuit = 3;

template <std::size_t N>
void copyInto(wchar_t (&dst)[N], std::wstring_view s) {
  std::size_t n = std::min(s.size(), N - 1);
  std::copy_n(s.data(), n, dst);
  dst[n] = L'\0';
}

struct MenuDeleter {
  void operator()(HMENU m) const { DestroyMenu(m); }
};

// The web shell, with the links the core opens (the download page) shown
// in the user's default browser.
class DesktopWebShell : public webshell::WebShell {
 public:
  using WebShell::WebShell;

  void openURL(const std::string& url) override {
    // Anything else would be run as a file or a program.
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      applog::logf("tray: not opening {}: only web addresses open in the browser", url);
      return;
    }
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(),
                                                     nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) applog::logf("tray: open {} in the default browser: failed ({})", url, r);
  }
};

// Whether the page's window is the one in front: an Edge app window takes
// the page's title, a browser tab adds its own after " - ".
bool pageInFront() {
  HWND w = GetForegroundWindow();
  if (w == nullptr || IsIconic(w)) return false;
  wchar_t title[128];
  int n = GetWindowTextW(w, title, static_cast<int>(std::size(title)));
  std::wstring_view t(title, std::max(n, 0));
  return t == kTitle || (t.starts_with(kTitle) && t.substr(kTitle.size()).starts_with(L" - "));
}

class Tray {
 public:
  Tray(App& app, webshell::WebShell& shell, std::unique_ptr<PageWindow> page)
      : app_(app), shell_(shell), page_(std::move(page)) {}

  Status run(bool minimized);
  // A run ended: a balloon when runNotice asks for one. Any thread.
  void runEnded(const RunEnd& end);

 private:
  static LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  NOTIFYICONDATAW iconData() const;
  void addIcon();
  void showMenu();
  void openPage();
  void syncNow();
  void quit();
  void notify(const std::string& text);  // any thread

  App& app_;
  webshell::WebShell& shell_;
  std::unique_ptr<PageWindow> page_;  // UI thread only
  std::atomic<HWND> window_{nullptr};
  HICON icon_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool quitting_ = false;  // UI thread only
  Status served_;          // set by the serving thread before it posts kServedMessage
};

Status Tray::run(bool minimized) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = self;
  wc.lpszClassName = kWindowClass;
  if (RegisterClassExW(&wc) == 0)
    return fail(wrap("tray: register its window", win32::error(GetLastError())));
  // Never shown; the icon's events and other programs' requests come to it.
  HWND w = CreateWindowExW(0, kWindowClass, L"Tavrix Sync Agent tray", WS_OVERLAPPED, 0, 0, 0, 0,
                           nullptr, nullptr, self, this);
  if (w == nullptr) return fail(wrap("tray: create its window", win32::error(GetLastError())));
  window_ = w;
  // Explorer announces a restart with this message; the icon is then added again.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  icon_ = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                        GetSystemMetrics(SM_CXSMICON),
                                        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (icon_ == nullptr) icon_ = LoadIconW(nullptr, IDI_APPLICATION);

  if (auto st = shell_.start(); !st) {
    DestroyWindow(w);
    return st;
  }
  addIcon();
  std::string line = "listening on " + shell_.pageURL() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  std::thread server([this] {
    served_ = shell_.serve();
    PostMessageW(window_, kServedMessage, 0, 0);
  });
  if (!minimized) openPage();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Only a serving thread that has ended lets the window go.
  server.join();
  return served_;
}

LRESULT CALLBACK Tray::windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);  // NOLINT(performance-no-int-to-ptr)
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Tray*>(  // NOLINT(performance-no-int-to-ptr)
      GetWindowLongPtrW(w, GWLP_USERDATA));
  if (tray == nullptr || tray->window_ == nullptr) return DefWindowProcW(w, msg, wp, lp);
  return tray->handle(msg, wp, lp);
}

LRESULT Tray::handle(UINT msg, WPARAM wp, LPARAM lp) {
  HWND w = window_;
  switch (msg) {
    case kTrayMessage:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: showMenu(); break;
        case WM_LBUTTONDBLCLK:
        case NIN_BALLOONUSERCLICK: openPage(); break;
        default: break;
      }
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kOpen: openPage(); break;
        case kSyncNow: syncNow(); break;
        case kQuit: quit(); break;
        default: break;
      }
      return 0;
    case kNoticeMessage: {
      std::unique_ptr<std::wstring> text(
          reinterpret_cast<std::wstring*>(lp));  // NOLINT(performance-no-int-to-ptr)
      NOTIFYICONDATAW nid = iconData();
      nid.uFlags = NIF_INFO;
      copyInto(nid.szInfoTitle, kTitle);
      copyInto(nid.szInfo, *text);
      nid.dwInfoFlags = NIIF_INFO;
      if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) applog::log("tray: the notice was not shown");
      return 0;
    }
    case WM_CLOSE: quit(); return 0;
    case kServedMessage: DestroyWindow(w); return 0;
    case WM_DESTROY: {
      NOTIFYICONDATAW nid = iconData();
      Shell_NotifyIconW(NIM_DELETE, &nid);
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    }
    default:
      if (msg == taskbarCreated_ && msg != 0) {
        addIcon();
        return 0;
      }
      return DefWindowProcW(w, msg, wp, lp);
  }
}

NOTIFYICONDATAW Tray::iconData() const {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = window_;
  nid.uID = kIconId;
  return nid;
}

void Tray::addIcon() {
  NOTIFYICONDATAW nid = iconData();
  nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = icon_;
  copyInto(nid.szTip, kTitle);
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) applog::log("tray: the icon could not be added");
}

void Tray::showMenu() {
  std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter> menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, kOpen, L"Open Tavrix Sync Agent");
  AppendMenuW(menu.get(), MF_STRING, kSyncNow, L"Sync now");
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu.get(), MF_STRING, kQuit, L"Quit");
  SetMenuDefaultItem(menu.get(), kOpen, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // Without the window in front the menu stays open when the user clicks elsewhere.
  SetForegroundWindow(window_);
  TrackPopupMenuEx(menu.get(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

void Tray::openPage() {
  if (!quitting_) page_->show(shell_.pageURL());
}

void Tray::syncNow() {
  if (quitting_) return;
  // Resolving the company and claiming the run slot talk to the server.
  std::thread([this] {
    auto company = app_.ResolveCompany();
    Status st = company ? app_.StartDayBookSync(company->CompanyID, "", "") : fail(company.error());
    if (!st) notify("Sync didn't start: " + st.error().text());
  }).detach();
}

void Tray::quit() {
  if (quitting_) return;
  quitting_ = true;
  // As for an update: the web shell stops, and a running sync ends with
  // the process. The window goes once the shell has stopped serving.
  app_.QuitForUpdate();
}

void Tray::runEnded(const RunEnd& end) {
  if (auto text = runNotice(end, pageInFront())) notify(*text);
}

void Tray::notify(const std::string& text) {
  auto box = std::make_unique<std::wstring>(win32::widen(text));
  HWND w = window_;
  if (w != nullptr &&
      PostMessageW(w, kNoticeMessage, 0, reinterpret_cast<LPARAM>(box.get())) != FALSE)
    (void)box.release();  // the window frees it
}

}  // namespace

Status runTrayShell(App& app, const TrayOptions& opts) {
  auto webOpts = webshell::parseArgs({});
  if (!webOpts) return fail(webOpts.error());
  // Neither is ever freed: the App keeps the web shell as its shell, and a
  // sync may still end, and notify, while the process ends.
  auto* shell = new DesktopWebShell(  // NOLINT(cppcoreguidelines-owning-memory)
      bridge::appCore(app), *webOpts);
  std::filesystem::path profile;
  if (!opts.configDir.empty()) profile = pathOf(opts.configDir) / "browser";
  auto* tray = new Tray(app, *shell,  // NOLINT(cppcoreguidelines-owning-memory)
                        browserPageWindow(std::move(profile)));
  app.onRunEnded([tray](const RunEnd& end) { tray->runEnded(end); });
  return tray->run(opts.minimized);
}

int openRunningWindow(const std::string& folder) {
  // The running agent takes the folder a moment before its tray's window exists.
  for (int tries = 0; tries < 100; ++tries) {
    if (HWND w = FindWindowW(kWindowClass, nullptr); w != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      // Its page may come forward although this process, not it, was started.
      AllowSetForegroundWindow(pid);
      PostMessageW(w, WM_COMMAND, kOpen, 0);
      fmt::print(stderr, "Tavrix Sync Agent is already running; its window has been opened\n");
      return 0;
    }
    Sleep(100);
  }
  fmt::print(stderr, "Error: another Tavrix Sync Agent is using {}; close it first\n", folder);
  return 2;
}

std::string programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return win32::narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tavrix::win32shell
