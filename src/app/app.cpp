#include "app/app.h"

#include <filesystem>

#include "applog/log.h"
#include "applog/startup_trace.h"
#include "base/fs.h"
#include "buildinfo/buildinfo.h"
#include "store/db/queue.h"

namespace tavrix {

void to_json(json& j, const AppInfo& v) { j = writeRecord(v); }

App::App() : App(Options{}) {}

App::App(Options opts)
    : credentials_(opts.credentials ? std::move(opts.credentials) : store::newPlatformStore()),
      configDir(std::move(opts.configDir)),
      syncOptions(opts.sync),
      autoSyncIntervalOverride(opts.autoSyncInterval),
      background(opts.background),
      startAtLoginCommand(std::move(opts.startAtLoginCommand)) {}

App::~App() {
  // The scheduler's thread may start a run, and a run's last events reach
  // the scheduler and the hook: stop the one, then end and join the other,
  // before any of what they use goes.
  autoSyncThread = {};
  engine.reset();
}

void App::startup(ShellServices* shell) {
  this->shell = shell;
  applog::traceStartup("app startup: begin");
  store::LoadDotEnv(".env");

  std::lock_guard lock(mu);
  if (configDir.empty()) {
    auto dir = store::DefaultConfigDir();
    if (!dir) {
      applog::logf("startup: {}", dir.error());
      startupErr = dir.error();
      return;
    }
    configDir = *dir;
  }

  auto loaded = store::LoadConfig(configDir);
  store::Config c;
  if (loaded) {
    c = *loaded;
  } else {
    applog::logf("startup: load config: {}", loaded.error());
    store::applyDefaults(c);
  }
  cfg = c;
  if (auto src = store::describeServerURLSource(cfg.ServerURL); !src.empty())
    applog::logf("startup: {}", src);
  connect(cfg.ServerURL);
  started = true;
  applog::traceStartup("app startup: config read");

  if (auto db = store::OpenSyncDB(configDir); db) {
    syncDB = std::move(*db);
  } else {
    applog::logf("startup: open sync db: {} (history/offline queue disabled)", db.error());
  }
  applog::traceStartup("app startup: sync db open");
  if (auto p = store::LoadPreferences(configDir); p) {
    prefs = *p;
  } else {
    applog::logf("startup: load preferences: {}", p.error());
  }
  // The program may have moved since the entry was written.
  if (prefs.StartAtLogin && !startAtLoginCommand.empty()) {
    if (auto st = writeAutostart(autostartEntry()); !st)
      applog::logf("startup: refresh autostart entry: {}", st.error());
  }
  startEngine();
  applog::traceStartup("app startup: engine started");

  // The token is not verified here: the page asks GetAuthStatus.
  if (auto tok = tokens->LoadToken(); !tok) {
    applog::logf("startup: restore token: {}", tok.error());
  } else if (!tok->empty()) {
    client->SetToken(*tok);
  }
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
  sync::Deps deps{
      .checkTally = [this] { return CheckTallyConnection(); },
      .tallyAddress =
          [this] {
            std::lock_guard lock(mu);
            return std::pair{cfg.TallyHost, cfg.TallyPort};
          },
      .cloud = [this] { return cloudClient(); },
      .orgID = [this] { return currentOrgID(); },
      .db = syncDB,
      .spool = std::move(spool),
      .emit = [this](const std::string& name, const json& payload) { engineEvent(name, payload); },
      .tallyMu = &tallyMu,
  };
  engine = std::make_unique<sync::Engine>(std::move(deps), syncOptions);
  startScheduler();
}

void App::connect(const std::string& url) {
  cfg.ServerURL = url;
  tokens = std::make_shared<store::TokenStore>(credentials_, url);
  // The callback keeps writing to the store it was made with, even after
  // a later connect has replaced both.
  client = std::make_shared<cloudapi::Client>(url, [store = tokens](const std::string& token) {
    if (auto st = store->SaveToken(token); !st) applog::logf("persist token: {}", st.error());
  });
}

std::string App::currentOrgID() {
  std::lock_guard lock(mu);
  return orgID;
}

Status App::requireStarted() {
  if (started) return {};
  if (startupErr) return fail(wrap("start-up did not complete", *startupErr));
  return fail("start-up did not complete");
}

// A member like every bound operation, though it reads nothing of App.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
AppInfo App::GetAppInfo() const {
  return {buildinfo::Version, buildinfo::isDev(buildinfo::Version), updater::Platform};
}

Result<std::string> App::GetServerURL() {
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return fail(st.error());
  return cfg.ServerURL;
}

Status App::SetServerURL(const std::string& url) {
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return st;
  if (auto st = store::SaveConfig(configDir, url, cfg.TallyHost, cfg.TallyPort,
                                  cfg.DismissedUpdateVersion);
      !st)
    return st;
  cfg.ServerURL = url;
  if (auto st = tokens->DeleteToken(); !st) applog::logf("delete token: {}", st.error());
  connect(url);
  return {};
}

Status App::DismissUpdate(const std::string& version) {
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return st;
  if (auto st = store::SaveConfig(configDir, cfg.ServerURL, cfg.TallyHost, cfg.TallyPort, version);
      !st)
    return st;
  cfg.DismissedUpdateVersion = version;
  return {};
}

void App::emit(const std::string& name, const json& payload) {
  if (shell != nullptr) shell->emit(name, payload);
}

store::Config App::config() {
  std::lock_guard lock(mu);
  return cfg;
}

}  // namespace tavrix
