/*
 * Holds what the agent knows about its server and user: config, preferences, token store, cloud
 * client and organisation, all guarded by mu_. The private helpers connect, requireStarted and
 * changeConfig take no lock and rely on the caller holding it. startup has to succeed first, since
 * it creates the token store and client that the rest use. Company and import calls copy the
 * client pointer through cloud() and make their requests unlocked, while login, authStatus and
 * logout hold the lock throughout.
 */
#include "app/services/session.h"

#include <unistd.h>

#include <filesystem>

#include "applog/log.h"
#include "base/file.h"
#include "base/fs.h"
#include "base/text.h"

namespace tavrix {

namespace {

cloudapi::AuthStatus signedInAs(const cloudapi::User& u) { return {true, u.Email, u.Name, u.Role}; }

}  // namespace

Session::Session(std::shared_ptr<store::CredentialStore> credentials, std::string configDir)
    : credentials_(std::move(credentials)), configDir_(std::move(configDir)) {}

// Returns false only when no config folder can be determined. A config that cannot be read is
// logged and replaced by the defaults, and start-up goes on.
bool Session::startup() {
  MutexLock lock(mu_);
  if (configDir_.empty()) {
    auto dir = store::DefaultConfigDir();
    if (!dir) {
      applog::logf("startup: {}", dir.error());
      // Kept so that requireStarted can give the cause with each later refusal.
      startupErr_ = dir.error();
      return false;
    }
    configDir_ = *dir;
  }

  auto loaded = store::LoadConfig(configDir_);
  store::Config c;
  if (loaded) {
    c = *loaded;
  } else {
    applog::logf("startup: load config: {}", loaded.error());
    store::applyDefaults(c);
  }
  cfg_ = c;
  if (auto src = store::describeServerURLSource(cfg_.ServerURL); !src.empty())
    applog::logf("startup: {}", src);
  connect(cfg_.ServerURL);
  // Set last: this flag tells the other methods that tokens_ and client_ exist.
  started_ = true;
  return true;
}

// A failed load leaves prefs_ as it was, so start-up does not depend on it.
void Session::loadPreferences() {
  MutexLock lock(mu_);
  if (auto p = store::LoadPreferences(configDir_); p) {
    prefs_ = *p;
  } else {
    applog::logf("startup: load preferences: {}", p.error());
  }
}

// Call only after startup has returned true, since tokens_ and client_ are used here without a
// check. A token that cannot be read is logged and the client is left without it.
void Session::restoreToken() {
  MutexLock lock(mu_);
  if (auto tok = tokens_->LoadToken(); !tok) {
    applog::logf("startup: restore token: {}", tok.error());
  } else if (!tok->empty()) {
    client_->SetToken(*tok);
  }
}

// Replaces the token store and client as a pair, so that tokens are filed under the address they
// belong to. No stored token is loaded here; restoreToken does that. Callers that already took the
// old client from cloud() keep it alive through their shared pointer.
void Session::connect(const std::string& url) {
  cfg_.ServerURL = url;
  tokens_ = std::make_shared<store::TokenStore>(credentials_, url);
  // The callback keeps writing to the store it was made with, even after
  // a later connect has replaced both.
  client_ = std::make_shared<cloudapi::Client>(url, [store = tokens_](const std::string& token) {
    if (auto st = store->SaveToken(token); !st) applog::logf("persist token: {}", st.error());
  });
}

Status Session::requireStarted() const {
  if (started_) return {};
  if (startupErr_) return fail(wrap("start-up did not complete", *startupErr_));
  return fail("start-up did not complete");
}

// Edits a copy and takes it over only once it is on disk, so a failed save leaves memory and file
// in step.
Status Session::changeConfig(const std::function<void(store::Config&)>& change) {
  if (auto st = requireStarted(); !st) return st;
  store::Config next = cfg_;
  change(next);
  // The fields are passed one by one: a field added to Config but not here would change in memory
  // without being handed over for saving.
  if (auto st = store::SaveConfig(configDir_, next.ServerURL, next.TallyHost, next.TallyPort,
                                  next.DismissedUpdateVersion);
      !st)
    return st;
  cfg_ = next;
  return {};
}

std::string Session::configDir() {
  MutexLock lock(mu_);
  return configDir_;
}

store::Config Session::config() {
  MutexLock lock(mu_);
  return cfg_;
}

store::Preferences Session::preferences() {
  MutexLock lock(mu_);
  return prefs_;
}

Result<std::string> Session::serverURL() {
  MutexLock lock(mu_);
  if (auto st = requireStarted(); !st) return fail(st.error());
  return cfg_.ServerURL;
}

Status Session::setServerURL(const std::string& url) {
  MutexLock lock(mu_);
  if (auto st = changeConfig([&url](store::Config& c) { c.ServerURL = url; }); !st) return st;
  // Has to come before connect: tokens_ still belongs to the old address here, and afterwards the
  // old token would be out of reach. A failed delete is logged and does not stop the switch.
  if (auto st = tokens_->DeleteToken(); !st) applog::logf("delete token: {}", st.error());
  connect(url);
  return {};
}

Status Session::dismissUpdate(const std::string& version) {
  MutexLock lock(mu_);
  return changeConfig([&version](store::Config& c) { c.DismissedUpdateVersion = version; });
}

std::string Session::dismissedUpdate() {
  MutexLock lock(mu_);
  return cfg_.DismissedUpdateVersion;
}

Status Session::saveTallyAddress(const std::string& host, int port) {
  MutexLock lock(mu_);
  return changeConfig([&](store::Config& c) {
    c.TallyHost = host;
    c.TallyPort = port;
  });
}

// Works on a copy that replaces prefs_ only after saving. If change also acts outside the
// preferences, undo puts that back from the kept values when the save fails. undo is not called
// when change itself fails, so change must then leave nothing behind. Both run with mu_ held.
Result<store::Preferences> Session::changePreferences(
    const std::function<Status(store::Preferences&)>& change,
    const std::function<void(const store::Preferences& kept)>& undo) {
  MutexLock lock(mu_);
  if (auto st = requireStarted(); !st) return fail(st.error());
  store::Preferences next = prefs_;
  if (auto st = change(next); !st) return fail(st.error());
  if (auto st = store::SavePreferences(configDir_, next); !st) {
    if (undo) undo(prefs_);
    return fail(st.error());
  }
  prefs_ = next;
  return next;
}

Result<cloudapi::AuthStatus> Session::login(const std::string& email, const std::string& password) {
  MutexLock lock(mu_);
  if (auto st = requireStarted(); !st) return fail(st.error());
  auto user = client_->SignIn(email, password);
  if (!user) {
    // The user sees the service's own words, or where we tried to go.
    if (const auto* api = as<cloudapi::APIError>(user.error())) return fail(api->Message);
    if (is(user.error(), cloudapi::ErrServerUnreachable)) {
      return fail(errorf("Can't reach the server at {}", cfg_.ServerURL));
    }
    return fail(user.error());
  }
  orgID_ = user->OrganizationID;
  return signedInAs(*user);
}

// Asks the service whose token this is. Without a token the answer is signed out and no request is
// made. A failed request changes nothing; only a successful answer without a session drops the
// token.
Result<cloudapi::AuthStatus> Session::authStatus() {
  MutexLock lock(mu_);
  if (auto st = requireStarted(); !st) return fail(st.error());
  if (client_->Token().empty()) return cloudapi::AuthStatus{};
  auto session = client_->GetSession();
  // Unreachable or an error status: keep the token, a later check may pass.
  if (!session) return fail(session.error());
  if (session->has_value()) {
    // After a restart this is where the organisation comes back, since only the token is restored
    // from storage.
    orgID_ = (*session)->user.OrganizationID;
    return signedInAs((*session)->user);
  }
  // The service no longer knows the token.
  client_->SetToken("");
  if (auto st = tokens_->DeleteToken(); !st) applog::logf("delete dead token: {}", st.error());
  return cloudapi::AuthStatus{};
}

Status Session::logout() {
  MutexLock lock(mu_);
  if (auto st = requireStarted(); !st) return st;
  orgID_.clear();
  // The result is held back until the stored token is gone: signing out locally goes ahead even if
  // the service cannot be told, and the caller still gets the service's error.
  auto out = client_->SignOut();
  if (auto st = tokens_->DeleteToken(); !st) applog::logf("delete token: {}", st.error());
  return out;
}

// Needs both a token and an organisation. A restored token alone is not enough: until authStatus
// or login has filled in the organisation this stays false. Takes no lock itself, as cloud() and
// orgID() each take it.
bool Session::signedIn() {
  auto c = cloud();
  return c && !(*c)->Token().empty() && !orgID().empty();
}

// Hands out a shared pointer so that callers can make slow requests without mu_, on a client that
// outlives a change of server address.
Result<std::shared_ptr<cloudapi::Client>> Session::cloud() {
  MutexLock lock(mu_);
  if (auto st = requireStarted(); !st) return fail(st.error());
  return client_;
}

std::string Session::orgID() {
  MutexLock lock(mu_);
  return orgID_;
}

// Finds the server's company for the one open in Tally, or creates it. Matching can fail, find
// nothing or find one, and only finding nothing leads to a new company. The result's last field is
// true when it was created here.
Result<cloudapi::ResolvedCompany> Session::resolveCompany(const tally::HandshakeResult& tally) {
  if (tally.status != tally::StatusConnected || tally.company.empty()) {
    return fail("Tally isn't connected or no company is open");
  }
  auto c = cloud();
  if (!c) return fail(c.error());
  auto list = (*c)->ListCompanies();
  if (!list) return fail(list.error());
  auto match = cloudapi::matchServerCompany(*list, tally.company);
  if (!match) return fail(match.error());
  if (*match) return cloudapi::ResolvedCompany{(*match)->ID, (*match)->Name, false};

  // Created under the name exactly as Tally reports it.
  auto created = (*c)->CreateCompany(tally.company);
  if (!created) return fail(created.error());
  // Creating can answer with a company in the historical role, which is refused and not passed on
  // as a sync target.
  if (created->Role == "historical") return fail(cloudapi::closedBookError(created->Name));
  return cloudapi::ResolvedCompany{created->ID, created->Name, true};
}

Result<std::vector<cloudapi::TallyCompany>> Session::listCompanies() {
  auto c = cloud();
  if (!c) return fail(c.error());
  return (*c)->ListCompanies();
}

Result<cloudapi::DayBookCoverage> Session::dayBookCoverage(const std::string& companyId) {
  auto c = cloud();
  if (!c) return fail(c.error());
  return (*c)->GetDayBookCoverage(companyId);
}

Result<std::optional<std::vector<cloudapi::ImportJob>>> Session::listImports(
    const std::string& companyId, bool ongoing) {
  auto c = cloud();
  if (!c) return fail(c.error());
  return (*c)->ListImports(companyId, ongoing);
}

Status Session::dismissImportFlag(const std::string& jobId) {
  auto c = cloud();
  if (!c) return fail(c.error());
  return (*c)->DismissImportFlag(jobId);
}

Result<std::string> Session::downloadImportCSV(const std::string& jobId, const std::string& kind,
                                               const SaveDialog& askWhere) {
  // Checked before anything else, so an unknown kind costs no request and never becomes part of a
  // file name. Kind report for job j1 suggests report-j1.csv.
  if (kind != "missing-parties" && kind != "report")
    return fail(errorf("unknown download kind {}", quote(kind)));
  auto c = cloud();
  if (!c) return fail(c.error());
  // Download first, streamed to a file of our own: a failed download never
  // opens a dialog, and nothing large is held in memory.
  auto tmp = FileWriter::createTemp(utf8Of(std::filesystem::temp_directory_path()), "tavrix-csv-");
  if (!tmp) return fail(tmp.error());
  std::string tmpPath = (*tmp)->path();
  // Closed before it is removed, which Windows requires; gone already once
  // moved.
  struct Remove {
    // Refers to the caller's own pointer, so that resetting it here closes the real writer. The
    // guard is declared after tmp and tmpPath and is therefore destroyed before them, on every
    // return below.
    std::unique_ptr<FileWriter>& w;
    const std::string& p;
    ~Remove() {
      w.reset();
      (void)removeFile(p);
    }
  } remove{*tmp, tmpPath};
  auto got = (*c)->DownloadImportCSV(jobId, kind, **tmp);
  if (!got) return fail(got.error());
  // Closed explicitly so that a late write error is reported before the user is asked for a place,
  // and so that the move works on a finished file.
  if (auto st = (*tmp)->close(); !st) return fail(st.error());
  auto path = askWhere(fmt::format("{}-{}.csv", kind, jobId));
  if (!path) return fail(path.error());
  if (path->empty()) return std::string();  // cancelled
  if (auto st = moveFile(tmpPath, *path, 0644); !st) return fail(st.error());
  return *path;
}

}  // namespace tavrix
