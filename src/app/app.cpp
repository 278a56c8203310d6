#include "app/app.h"

#include <filesystem>

#include "applog/log.h"
#include "applog/startup_trace.h"
#include "base/fs.h"
#include "buildinfo/buildinfo.h"
#include "store/db/queue.h"

namespace tavrix {

void to_json(json& j, const AppInfo& v) { j = writeRecord(v); }
void to_json(json& j, const TallyConfig& v) { j = writeRecord(v); }

App::App() : App(Options{}) {}

App::App(Options opts)
    : session(opts.credentials ? std::move(opts.credentials) : store::newPlatformStore(),
              std::move(opts.configDir)),
      tallyLink(opts.sync.exportTimeout),
      startAtLogin(session, std::move(opts.startAtLoginCommand)),
      syncOptions(opts.sync),
      autoSync(session, tallyLink, opts.autoSyncInterval, opts.background) {}

App::~App() {
  // The scheduler's thread may start a run, and a run's last events reach
  // the scheduler and the hook: stop the one, then end and join the other,
  // before any of what they use goes.
  autoSync.stop();
  engine.reset();
}

void App::startup(ShellServices* shell) {
  this->shell = shell;
  applog::traceStartup("app startup: begin");
  store::LoadDotEnv(".env");
  if (!session.startup()) return;
  store::Config cfg = session.config();
  tallyLink.setAddress({cfg.TallyHost, cfg.TallyPort});
  applog::traceStartup("app startup: config read");

  if (auto db = store::OpenSyncDB(session.configDir()); db) {
    syncDB = std::move(*db);
  } else {
    applog::logf("startup: open sync db: {} (history/offline queue disabled)", db.error());
  }
  applog::traceStartup("app startup: sync db open");
  session.loadPreferences();
  startAtLogin.refresh();
  startEngine();
  applog::traceStartup("app startup: engine started");
  session.restoreToken();
  applog::traceStartup("app startup: token read");
}

void App::startEngine() {
  std::shared_ptr<store::Spool> spool;
  if (syncDB) {
    spool = std::make_shared<store::Spool>(syncDB->SpoolDir());
    if (auto removed = store::removeUnqueuedSpoolFiles(*syncDB, *spool); !removed) {
      applog::logf("startup: clean spool: {}", removed.error());
    } else if (*removed > 0) {
      applog::logf("startup: removed {} spool file(s) no queued upload owns", *removed);
    }
  } else {
    spool = std::make_shared<store::Spool>(utf8Of(std::filesystem::temp_directory_path()));
  }
  engine = std::make_unique<sync::Engine>(
      sync::Deps{
          .tally = tallyLink,
          .account = session,
          .db = syncDB,
          .spool = std::move(spool),
          .emit = [this](const std::string& name,
                         const json& payload) { engineEvent(name, payload); },
      },
      syncOptions);
  autoSync.start(*engine, syncDB);
}

void App::engineEvent(const std::string& name, const json& payload) {
  emit(name, payload);
  autoSync.engineEvent(name, payload);
}

void App::emit(const std::string& name, const json& payload) {
  if (shell != nullptr) shell->emit(name, payload);
}

Result<std::string> App::saveDialog(const std::string& suggestedName) {
  if (shell == nullptr) return fail("save dialog: no window");
  return shell->saveFileDialog("Save CSV", suggestedName);
}

// A member like every bound operation, though it reads nothing of App.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
AppInfo App::GetAppInfo() const {
  return {buildinfo::Version, buildinfo::isDev(buildinfo::Version), updater::Platform};
}

Result<std::string> App::GetServerURL() { return session.serverURL(); }
Status App::SetServerURL(const std::string& url) { return session.setServerURL(url); }
Status App::DismissUpdate(const std::string& version) { return session.dismissUpdate(version); }

TallyConfig App::GetTallyConfig() {
  TallyLink::Address a = tallyLink.address();
  return {a.host, a.port};
}
tally::HandshakeResult App::CheckTallyConnection() { return tallyLink.handshake(); }
Result<tally::HandshakeResult> App::SetTallyConfig(const std::string& input, int port) {
  return tallyLink.configure(input, port, [this](const TallyLink::Address& a) {
    return session.saveTallyAddress(a.host, a.port);
  });
}

updater::Status App::CheckForUpdate() {
  std::optional<updater::Manifest> manifest;
  auto m = updater::Fetch(Context::background(), updater::ResolveManifestURL());
  if (m)
    manifest = std::move(*m);
  else
    applog::logf("update check: {}", m.error());
  updater::Status s = updater::Decide(buildinfo::Version, manifest, updater::Platform);
  if (s.state == "optional") {
    std::string dismissed = session.dismissedUpdate();
    s.dismissed = !dismissed.empty() && dismissed == s.latestVersion;
  }
  return s;
}
void App::OpenDownloadPage() {
  if (shell != nullptr) shell->openURL(updater::DownloadPageURL);
}
void App::QuitForUpdate() {
  if (shell != nullptr) shell->quit();
}

Result<cloudapi::AuthStatus> App::Login(const std::string& email, const std::string& password) {
  return session.login(email, password);
}
Result<cloudapi::AuthStatus> App::GetAuthStatus() { return session.authStatus(); }
Status App::Logout() {
  // The run stops before the session it uses is gone.
  if (engine) engine->CancelSync();
  return session.logout();
}

Result<cloudapi::ResolvedCompany> App::ResolveCompany() {
  return session.resolveCompany(tallyLink.handshake());
}
Result<std::vector<cloudapi::TallyCompany>> App::ListServerCompanies() {
  return session.listCompanies();
}
Result<cloudapi::DayBookCoverage> App::GetDayBookCoverage(const std::string& companyId) {
  return session.dayBookCoverage(companyId);
}

Status App::StartDayBookSync(const std::string& companyId, const std::string& fromDate,
                             const std::string& toDate) {
  if (!engine) return fail("start-up did not complete");
  return autoSync.startRun(RunOrigin::user,
                           [&] { return engine->StartDayBookSync(companyId, fromDate, toDate); });
}
Status App::StartReceivablesSync(const std::string& companyId) {
  if (!engine) return fail("start-up did not complete");
  return autoSync.startRun(RunOrigin::user,
                           [&] { return engine->StartReceivablesSync(companyId); });
}
Status App::CancelSync() {
  if (engine) engine->CancelSync();
  return {};
}
sync::SyncState App::GetSyncStatus() {
  return engine ? engine->GetSyncStatus() : sync::SyncState{};
}

Result<std::optional<std::vector<store::SyncRun>>> App::GetSyncHistory(
    const std::string& companyId) {
  if (!syncDB) return std::nullopt;
  auto runs = syncDB->ListRuns(session.orgID(), companyId, 50);
  if (!runs) return fail(runs.error());
  // No rows reads as null to the page, the same as no database.
  if (runs->empty()) return std::nullopt;
  return std::move(*runs);
}
Result<int64_t> App::GetPendingUploadCount() { return pendingUploadCount(syncDB, session.orgID()); }

Result<std::optional<std::vector<cloudapi::ImportJob>>> App::ListImports(
    const std::string& companyId, bool ongoing) {
  return session.listImports(companyId, ongoing);
}
Status App::DismissImportFlag(const std::string& jobId) { return session.dismissImportFlag(jobId); }
Result<std::string> App::DownloadImportCSV(const std::string& jobId, const std::string& kind) {
  return session.downloadImportCSV(jobId, kind,
                                   [this](const std::string& name) { return saveDialog(name); });
}

AutoSyncStatus App::GetAutoSync() { return autoSync.status(); }
Result<AutoSyncStatus> App::SetAutoSync(bool enabled) { return autoSync.setEnabled(enabled); }
Result<AutoSyncStatus> App::SetAutoSyncInterval(int minutes) {
  return autoSync.setInterval(minutes);
}

Result<bool> App::GetStartAtLogin() { return startAtLogin.get(); }
Result<bool> App::SetStartAtLogin(bool enabled) { return startAtLogin.set(enabled); }

store::Config App::config() { return session.config(); }
store::Preferences App::preferences() { return session.preferences(); }
void App::onRunEnded(std::function<void(const RunEnd&)> fn) { autoSync.onRunEnded(std::move(fn)); }

}  // namespace tavrix
