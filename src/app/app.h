// App: the one application object bound to the page.
//
// Every public method in upper camel case is a bound operation: callable
// from the page's worker threads at any time and concurrently. They
// synchronise through mu, tallyMu and syncMu as each field's comment says.
// The shell calls startup() once, before the page can call anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/autostart.h"
#include "app/run_notice.h"
#include "app/shell_services.h"
#include "app/sync/engine.h"
#include "app/sync/scheduler.h"
#include "base/context.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"
#include "cloudapi/client.h"
#include "store/config.h"
#include "store/credentials.h"
#include "store/db/sync_db.h"
#include "store/preferences.h"
#include "tally/client.h"
#include "updater/updater.h"

namespace tavrix {

// The saved Tally address as the page shows it.
struct TallyConfig {
  std::string host;
  int port = 0;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("host", r.host);
    v("port", r.port);
  }
};
void to_json(json& j, const TallyConfig& v);

// Automatic sync as the page shows it: the preference, when it looks next
// (RFC 3339; empty while off) and why it cannot run now (empty when it can).
struct AutoSyncStatus {
  bool enabled = false;
  int intervalMinutes = 0;
  std::string nextRunAt;
  std::string paused;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("enabled", r.enabled);
    v("intervalMinutes", r.intervalMinutes);
    v("nextRunAt", r.nextRunAt);
    v("paused", r.paused);
  }
};
void to_json(json& j, const AutoSyncStatus& v);

struct AppInfo {
  std::string version;
  bool isDev = false;
  std::string platform;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("version", r.version);
    v("isDev", r.isDev);
    v("platform", r.platform);
  }
};
void to_json(json& j, const AppInfo& v);

class App {
 public:
  struct Options {
    // Empty: resolved by startup from the user's configuration folder.
    std::string configDir;
    // Null: the platform's credential store (the Secret Service here).
    std::shared_ptr<store::CredentialStore> credentials;
    // Export knobs handed to each run; zero means the components' defaults.
    sync::Options sync;
    // For tests only: replaces the automatic sync interval when positive.
    Duration autoSyncInterval{0};
    // Off for a process that makes one run and ends: no automatic sync,
    // no retry of the queue behind its back.
    bool background = true;
    // What an autostart entry runs (the program's absolute path, then its
    // arguments); empty where start at login is not offered (the web shell).
    std::vector<std::string> startAtLoginCommand;
  };

  App();
  explicit App(Options opts);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The shell's start-up hook: loads .env and the settings, builds the cloud
  // client and token store, opens the sync database, restores the token.
  void startup(ShellServices* shell);

  AppInfo GetAppInfo() const;
  Result<std::string> GetServerURL();
  Status SetServerURL(const std::string& url);
  Status DismissUpdate(const std::string& version);

  // Tally connection (tally_methods.cpp). Handshakes never fail; their
  // outcome is a status. SetTallyConfig refuses a bad address without
  // touching the settings or running a handshake.
  TallyConfig GetTallyConfig();
  tally::HandshakeResult CheckTallyConnection();
  Result<tally::HandshakeResult> SetTallyConfig(const std::string& input, int port);

  // Update check: never fails; a manifest that cannot be had is "unknown".
  updater::Status CheckForUpdate();
  void OpenDownloadPage();
  void QuitForUpdate();

  // Sign-in: Login, GetAuthStatus and Logout hold mu across their server
  // calls, so they serialise with each other and with the settings.
  Result<cloudapi::AuthStatus> Login(const std::string& email, const std::string& password);
  Result<cloudapi::AuthStatus> GetAuthStatus();
  Status Logout();

  // Companies and coverage of the signed-in organisation. ResolveCompany
  // links the company open in Tally to a server company by name, creating
  // it the first time; it stores nothing.
  Result<cloudapi::ResolvedCompany> ResolveCompany();
  Result<std::vector<cloudapi::TallyCompany>> ListServerCompanies();
  Result<cloudapi::DayBookCoverage> GetDayBookCoverage(const std::string& companyId);

  // Day Book sync (the engine in app/sync). StartDayBookSync returns once
  // the run has started; its progress arrives as "sync:state" events.
  Status StartDayBookSync(const std::string& companyId, const std::string& fromDate,
                          const std::string& toDate);
  // Receivables only: debtor ledgers, bills and reconciliation; same slot.
  Status StartReceivablesSync(const std::string& companyId);
  Status CancelSync();
  sync::SyncState GetSyncStatus();

  // Local history and queue: null / 0 without a sync database.
  Result<std::optional<std::vector<store::SyncRun>>> GetSyncHistory(const std::string& companyId);
  Result<int64_t> GetPendingUploadCount();

  // Import history (import_methods.cpp). DownloadImportCSV takes the kind
  // "missing-parties" or "report", downloads, then asks where to save;
  // an empty path means the user cancelled.
  Result<std::optional<std::vector<cloudapi::ImportJob>>> ListImports(const std::string& companyId,
                                                                      bool ongoing);
  Status DismissImportFlag(const std::string& jobId);
  Result<std::string> DownloadImportCSV(const std::string& jobId, const std::string& kind);

  // Automatic sync (auto_sync.cpp). The preference lives in
  // preferences.json; a change that cannot be written changes nothing.
  // SetAutoSyncInterval refuses anything but 15, 30, 60 or 120 minutes.
  AutoSyncStatus GetAutoSync();
  Result<AutoSyncStatus> SetAutoSync(bool enabled);
  Result<AutoSyncStatus> SetAutoSyncInterval(int minutes);

  // Start at login (start_at_login.cpp): the preference, kept in step with
  // the autostart entry that SetStartAtLogin writes or removes. Both fail
  // where the shell offers no start at login.
  Result<bool> GetStartAtLogin();
  Result<bool> SetStartAtLogin(bool enabled);

  // Emits a named event once the window exists; before that it is dropped.
  void emit(const std::string& name, const json& payload);

  // For tests and the shells: the settings in force, read under mu.
  store::Config config();
  store::Preferences preferences();
  // Where settings files live; empty when start-up could not resolve it.
  std::string configFolder();
  // Called with every final state ("done" or "error") of a run and who
  // started it, on the run's thread, after the page has been sent it. Set
  // before startup.
  void onRunEnded(std::function<void(const RunEnd&)> fn);

 private:
  // Builds the sync engine over the database (or none) and clears the
  // spool of files a crash left behind. REQUIRES: mu held, during startup.
  void startEngine();
  // (Re)builds tokens (and the cloud client) for url. REQUIRES: mu held, or
  // no concurrent access yet.
  void connect(const std::string& url);
  // An error when startup stopped before the settings were loaded.
  Status requireStarted();  // REQUIRES: mu held
  // The signed-in organisation; takes mu.
  std::string currentOrgID();
  // The cloud client in force, for calls made without mu (the run, company
  // calls); a later replacement does not affect a call already made.
  Result<std::shared_ptr<cloudapi::Client>> cloudClient();
  // Set once by startup before anything else runs; null in tests without a
  // window.
  ShellServices* shell = nullptr;
  std::shared_ptr<store::CredentialStore> credentials_;

  std::mutex mu;
  std::string configDir;                      // guarded by mu
  store::Config cfg;                          // guarded by mu
  std::shared_ptr<store::TokenStore> tokens;  // guarded by mu
  std::shared_ptr<cloudapi::Client> client;   // guarded by mu; copied out for use without it
  std::string orgID;                          // guarded by mu
  std::optional<Error> startupErr;            // guarded by mu; why startup stopped early
  bool started = false;                       // guarded by mu

  // One handshake with a fresh client, holding tallyMu throughout; logs
  // each change of status.
  tally::HandshakeResult tallyHandshake(const std::string& host, int port);

  std::mutex tallyMu;                  // serialises Tally traffic; guards the last handshake
  tally::HandshakeResult tallyStatus;  // guarded by tallyMu

  // Set once by startup before any call; null when it could not be opened.
  std::shared_ptr<store::SyncDB> syncDB;

  sync::Options syncOptions;
  Duration autoSyncIntervalOverride{0};
  bool background = true;
  store::Preferences prefs;                         // guarded by mu
  std::function<void(const RunEnd&)> runEndedHook;  // set before startup
  std::vector<std::string> startAtLoginCommand;
  AutostartEntry autostartEntry() const;

  // Starts a run with start() and notes who asked for it. Held from the
  // start until the origin is noted, and by the run's final event while it
  // reads it, so an end is never matched with the wrong start.
  Status startRun(RunOrigin origin, const std::function<Status()>& start);
  std::mutex originMu;
  RunOrigin runOrigin = RunOrigin::user;  // guarded by originMu

  // The engine's events on their way to the page; a final state also goes
  // to the scheduler and the hook.
  void engineEvent(const std::string& name, const json& payload);
  sync::AutoSyncSettings autoSyncSettings();
  Result<AutoSyncStatus> changePreferences(const std::function<void(store::Preferences&)>& change);
  void startScheduler();  // REQUIRES: the engine exists
  // Ticks the scheduler when it has something to decide, until stopped.
  void autoSyncLoop(const std::stop_token& stop);
  void wakeScheduler();
  // Built by startup after the database; owns the run slot (and syncMu).
  // Declared last: destroyed first, so a run never outlives what it uses.
  std::unique_ptr<sync::Engine> engine;
  std::unique_ptr<sync::Scheduler> scheduler;
  std::mutex wakeMu;
  std::condition_variable_any wakeCv;
  bool woken = false;  // guarded by wakeMu
  // Declared after what it uses: stopped and joined first.
  std::jthread autoSyncThread;
};

}  // namespace tavrix
