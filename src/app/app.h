// App: the one application object bound to the page, a facade over the
// services that do the work: Session (settings, sign-in, the cloud client),
// TallyLink (the Tally address, handshake, clients and lock), sync::Engine
// (the runs), AutoSync (the scheduler and run ends) and StartAtLogin.
//
// Every public method in upper camel case is a bound operation: callable
// from the page's worker threads at any time and concurrently. Each service
// keeps its own lock. The shell calls startup() once, before the page can
// call anything. A new feature lands in a service, not here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_records.h"
#include "app/auto_sync.h"
#include "app/run_notice.h"
#include "app/services/session.h"
#include "app/services/tally_link.h"
#include "app/shell_services.h"
#include "app/start_at_login.h"
#include "app/sync/engine.h"
#include "base/context.h"
#include "base/error.h"
#include "cloudapi/client.h"
#include "store/config.h"
#include "store/credentials.h"
#include "store/db/sync_db.h"
#include "store/preferences.h"
#include "tally/client.h"
#include "updater/updater.h"

namespace tavrix {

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
  // watcher hears every run's events (the bridge's page events, or
  // --sync-once's progress); null: nobody does.
  void startup(ShellServices* shell, std::shared_ptr<sync::RunEvents> watcher = nullptr);

  AppInfo GetAppInfo() const;
  Result<std::string> GetServerURL();
  Status SetServerURL(const std::string& url);
  Status DismissUpdate(const std::string& version);

  // Tally connection. Handshakes never fail; their
  // outcome is a status. SetTallyConfig refuses a bad address without
  // touching the settings or running a handshake.
  TallyConfig GetTallyConfig();
  tally::HandshakeResult CheckTallyConnection();
  Result<tally::HandshakeResult> SetTallyConfig(const std::string& input, int port);

  // Update check: never fails; a manifest that cannot be had is "unknown".
  updater::Status CheckForUpdate();
  void OpenDownloadPage();
  void QuitForUpdate();

  // Sign-in: Login, GetAuthStatus and Logout serialise with each other and
  // with the settings (Session).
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

  // Import history. DownloadImportCSV takes the kind
  // "missing-parties" or "report", downloads, then asks where to save;
  // an empty path means the user cancelled.
  Result<std::optional<std::vector<cloudapi::ImportJob>>> ListImports(const std::string& companyId,
                                                                      bool ongoing);
  Status DismissImportFlag(const std::string& jobId);
  Result<std::string> DownloadImportCSV(const std::string& jobId, const std::string& kind);

  // Automatic sync. The preference lives in
  // preferences.json; a change that cannot be written changes nothing.
  // SetAutoSyncInterval refuses anything but 15, 30, 60 or 120 minutes.
  AutoSyncStatus GetAutoSync();
  Result<AutoSyncStatus> SetAutoSync(bool enabled);
  Result<AutoSyncStatus> SetAutoSyncInterval(int minutes);

  // Start at login: the preference, kept in step with
  // the autostart entry that SetStartAtLogin writes or removes. Both fail
  // where the shell offers no start at login.
  Result<bool> GetStartAtLogin();
  Result<bool> SetStartAtLogin(bool enabled);

  // For tests and the shells: the settings in force.
  store::Config config();
  store::Preferences preferences();
  // Called with every final state ("done" or "error") of a run and who
  // started it, on the run's thread, after the page has been sent it. Set
  // before startup.
  void onRunEnded(std::function<void(const RunEnd&)> fn);

 private:
  // Builds the sync engine over the database (or none) and starts
  // automatic sync. During startup.
  void startEngine();
  Result<std::string> saveDialog(const std::string& suggestedName);

  // Set once by startup before anything else runs; null in tests without a
  // window.
  ShellServices* shell_ = nullptr;
  Session session_;
  TallyLink tallyLink_;
  StartAtLogin startAtLogin_;
  // Set once by startup before any call; null when it could not be opened.
  std::shared_ptr<store::SyncDB> syncDB_;
  sync::Options syncOptions_;
  AutoSync autoSync_;
  // Built by startup after the database; owns the run slot. Declared last:
  // destroyed first, so a run never outlives what it uses.
  std::unique_ptr<sync::Engine> engine_;
};

}  // namespace tavrix
