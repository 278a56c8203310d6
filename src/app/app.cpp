/*
 * Wires the services together once, at start-up, then hands the page's calls on to them. A run
 * makes a round trip: its start goes through autoSync_ to engine_, and the engine's events come
 * back to autoSync_, which was given the watcher. engine_ exists only once startup has got past
 * the settings, so each bound operation that uses it checks for null first.
 */
#include "app/app.h"

#include "app/local_db.h"
#include "app/update_check.h"
#include "applog/startup_trace.h"
#include "buildinfo/buildinfo.h"

namespace tavrix {

App::App() : App(Options{}) {}

// Members are built in the order the class declares them, so session_ and tallyLink_ are ready
// when startAtLogin_ and autoSync_ receive them. Keep that order in the header. Nothing is opened
// as an engine or database yet: shell_, syncDB_ and engine_ stay null until startup.
App::App(Options opts)
    : session_(opts.credentials ? std::move(opts.credentials) : store::newPlatformStore(),
               std::move(opts.configDir)),
      tallyLink_(opts.sync.exportTimeout),
      startAtLogin_(session_, std::move(opts.startAtLoginCommand)),
      syncOptions_(opts.sync),
      autoSync_(session_, tallyLink_, opts.autoSyncInterval, opts.background) {}

App::~App() {
  // The scheduler's thread may start a run, and a run's last events reach
  // the scheduler and the hook: stop the one, then end and join the other,
  // before any of what they use goes.
  autoSync_.stop();
  engine_.reset();
}

void App::startup(ShellServices* shell, std::shared_ptr<sync::RunEvents> watcher) {
  shell_ = shell;
  // The watcher is in place before startEngine lets automatic sync begin, so it can hear the first
  // run too.
  autoSync_.watch(std::move(watcher));
  applog::traceStartup("app startup: begin");
  // Comes before session_.startup(), so that what the file provides is there when the settings are
  // read.
  store::LoadDotEnv(".env");
  // Stopping here leaves engine_ and syncDB_ null. The object stays usable: the two sync starts
  // then answer "start-up did not complete", and GetSyncStatus gives an empty state.
  if (!session_.startup()) return;
  store::Config cfg = session_.config();
  // The saved address must reach tallyLink_ before the engine starts, as runs talk to Tally
  // through it.
  tallyLink_.setAddress({cfg.TallyHost, cfg.TallyPort});
  applog::traceStartup("app startup: config read");

  syncDB_ = openLocalDB(session_.configDir());
  applog::traceStartup("app startup: sync db open");
  // Preferences are read before the two steps below, since both start at login and automatic sync
  // are governed by them.
  session_.loadPreferences();
  startAtLogin_.refresh();
  startEngine();
  applog::traceStartup("app startup: engine started");
  session_.restoreToken();
  applog::traceStartup("app startup: token read");
}

// The engine and autoSync_ need each other: the engine reports to autoSync_, and autoSync_ starts
// runs on the engine. So autoSync_ is built first, in the constructor, and is given the engine
// only here.
void App::startEngine() {
  engine_ = std::make_unique<sync::Engine>(
      sync::Deps{
          .tally = tallyLink_,
          .account = session_,
          .db = syncDB_,
          .spool = sync::openSpool(syncDB_),
          .events = &autoSync_,
      },
      syncOptions_);
  // Dereferences engine_, so it has to follow the assignment above.
  autoSync_.start(*engine_, syncDB_);
}

Result<std::string> App::saveDialog(const std::string& suggestedName) {
  if (shell_ == nullptr) return fail("save dialog: no window");
  return shell_->saveFileDialog("Save CSV", suggestedName);
}

// A member like every bound operation, though it reads nothing of App.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
AppInfo App::GetAppInfo() const {
  return {buildinfo::Version, buildinfo::isDev(buildinfo::Version), updater::Platform};
}

Result<std::string> App::GetServerURL() { return session_.serverURL(); }
Status App::SetServerURL(const std::string& url) { return session_.setServerURL(url); }
Status App::DismissUpdate(const std::string& version) { return session_.dismissUpdate(version); }

TallyConfig App::GetTallyConfig() {
  TallyLink::Address a = tallyLink_.address();
  return {a.host, a.port};
}
tally::HandshakeResult App::CheckTallyConnection() { return tallyLink_.handshake(); }
// The callback does the saving, so tallyLink_ can decide when an address is fit to be stored
// without knowing about session_.
Result<tally::HandshakeResult> App::SetTallyConfig(const std::string& input, int port) {
  return tallyLink_.configure(input, port, [this](const TallyLink::Address& a) {
    return session_.saveTallyAddress(a.host, a.port);
  });
}

// Calls the free function from update_check.h, whose name differs from this method's only in the
// case of its first letter.
updater::Status App::CheckForUpdate() { return checkForUpdate(session_); }
void App::OpenDownloadPage() {
  if (shell_ != nullptr) shell_->openURL(updater::DownloadPageURL);
}
void App::QuitForUpdate() {
  if (shell_ != nullptr) shell_->quit();
}

Result<cloudapi::AuthStatus> App::Login(const std::string& email, const std::string& password) {
  return session_.login(email, password);
}
Result<cloudapi::AuthStatus> App::GetAuthStatus() { return session_.authStatus(); }
// A null engine_ is no error here: session_ still gets the call and gives the answer.
Status App::Logout() {
  // The run stops before the session it uses is gone.
  if (engine_) engine_->CancelSync();
  return session_.logout();
}

// Makes a new handshake on each call, so the answer rests on what Tally has open now and not on an
// earlier result.
Result<cloudapi::ResolvedCompany> App::ResolveCompany() {
  return session_.resolveCompany(tallyLink_.handshake());
}
Result<std::vector<cloudapi::TallyCompany>> App::ListServerCompanies() {
  return session_.listCompanies();
}
Result<cloudapi::DayBookCoverage> App::GetDayBookCoverage(const std::string& companyId) {
  return session_.dayBookCoverage(companyId);
}

// Passing the start through autoSync_ marks the run as the user's own. The lambda borrows the
// arguments by reference, so it may only be called before startRun returns.
Status App::StartDayBookSync(const std::string& companyId, const std::string& fromDate,
                             const std::string& toDate) {
  if (!engine_) return fail("start-up did not complete");
  return autoSync_.startRun(RunOrigin::user,
                            [&] { return engine_->StartDayBookSync(companyId, fromDate, toDate); });
}
Status App::StartReceivablesSync(const std::string& companyId) {
  if (!engine_) return fail("start-up did not complete");
  return autoSync_.startRun(RunOrigin::user,
                            [&] { return engine_->StartReceivablesSync(companyId); });
}
// Succeeds even when there is no engine, since then there is nothing to stop.
Status App::CancelSync() {
  if (engine_) engine_->CancelSync();
  return {};
}
sync::SyncState App::GetSyncStatus() {
  return engine_ ? engine_->GetSyncStatus() : sync::SyncState{};
}

Result<std::optional<std::vector<store::SyncRun>>> App::GetSyncHistory(
    const std::string& companyId) {
  // The organisation comes from session_ at the time of the call, so the query follows whoever is
  // signed in.
  return syncHistory(syncDB_, session_.orgID(), companyId);
}
Result<int64_t> App::GetPendingUploadCount() {
  return pendingUploadCount(syncDB_, session_.orgID());
}

Result<std::optional<std::vector<cloudapi::ImportJob>>> App::ListImports(
    const std::string& companyId, bool ongoing) {
  return session_.listImports(companyId, ongoing);
}
Status App::DismissImportFlag(const std::string& jobId) {
  return session_.dismissImportFlag(jobId);
}
Result<std::string> App::DownloadImportCSV(const std::string& jobId, const std::string& kind) {
  // The dialog is passed as a callback because the suggested name is known only inside session_.
  // Without a window the callback returns the error of saveDialog.
  return session_.downloadImportCSV(jobId, kind,
                                    [this](const std::string& name) { return saveDialog(name); });
}

AutoSyncStatus App::GetAutoSync() { return autoSync_.status(); }
Result<AutoSyncStatus> App::SetAutoSync(bool enabled) { return autoSync_.setEnabled(enabled); }
Result<AutoSyncStatus> App::SetAutoSyncInterval(int minutes) {
  return autoSync_.setInterval(minutes);
}

Result<bool> App::GetStartAtLogin() { return startAtLogin_.get(); }
Result<bool> App::SetStartAtLogin(bool enabled) { return startAtLogin_.set(enabled); }

store::Config App::config() { return session_.config(); }
store::Preferences App::preferences() { return session_.preferences(); }
void App::onRunEnded(std::function<void(const RunEnd&)> fn) { autoSync_.onRunEnded(std::move(fn)); }

}  // namespace tavrix
