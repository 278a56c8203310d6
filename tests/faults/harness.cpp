/*
 * Starts the simulators and agents as child processes, steers the simulators over HTTP and
 * measures what a run left behind. Sims starts each simulator on a port the system picks, reads
 * the address from its log and builds an Admin client from it. A case then gets its own account,
 * and check holds the service's vouchers against the map from spanVouchers, adding the spool
 * counts from spoolState. Failed requests and unreadable databases throw, so callers must catch.
 */
#include "tests/faults/harness.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "base/date.h"
#include "store/db/sync_db.h"

namespace tavrix::faults {

namespace fs = std::filesystem;

Process Process::spawn(const std::vector<std::string>& argv, const std::string& out,
                       const std::string& err) {
  // Built before the fork, so the child allocates nothing between fork and exec.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Nothing the matrix starts outlives it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid shows that case.
    if (::getppid() != parent) ::_exit(127);
    // Append mode matters when both names are the same file, as for the simulators: the two
    // descriptors keep separate offsets and would overwrite each other. Close-on-exec drops these
    // originals, while the dup2 copies on 1 and 2 stay open.
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Process p;
  p.pid_ = pid;
  return p;
}

// The source gives up the pid, so its destructor cannot kill the child that has moved.
Process::Process(Process&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    kill();
    pid_ = o.pid_;
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}

Process::~Process() { kill(); }

std::optional<int> Process::poll() {
  // A child can be reaped only once, so its status is kept and waitpid is not asked again.
  if (status_ || pid_ < 0) return status_;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) != pid_) return std::nullopt;
  // Exit code 1 gives 1; death by SIGKILL gives -9.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  return status_;
}

void Process::kill() {
  // The poll also reaps a child that has already ended, which keeps its real status from being
  // replaced by -SIGKILL.
  if (pid_ < 0 || poll()) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  status_ = -SIGKILL;
}

namespace {

// A file that does not exist yet reads as empty, so awaitURL can start looking before the child
// has opened its log.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Waits for a simulator to print its address; returns it.
std::string awaitURL(Process& p, const std::string& out, const std::string& what) {
  static const std::regex url(R"(listening on (http://127\.0\.0\.1:(\d+)))");
  for (auto until = Clock::now() + 60s; Clock::now() < until;) {
    std::smatch m;
    std::string text = readFile(out);
    if (std::regex_search(text, m, url)) return m[1];
    // A child that has ended will print no address, so the rest of the minute is not waited out.
    if (p.poll()) break;
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error(what + " did not start; see " + out);
}

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

}  // namespace

json Admin::get(const std::string& path) const {
  httplib::Client c(url_);
  c.set_read_timeout(60, 0);
  auto res = c.Get(path);
  if (!res || res->status != 200)
    throw std::runtime_error(fmt::format("GET {}{} failed", url_, path));
  return json::parse(res->body);
}

json Admin::send(const std::string& method, const std::string& path, const json& body) const {
  httplib::Client c(url_);
  c.set_read_timeout(60, 0);
  auto res = method == "PUT" ? c.Put(path, body.dump(), "application/json")
                             : c.Post(path, body.dump(), "application/json");
  if (!res || res->status != 200) {
    throw std::runtime_error(fmt::format("{} {}{} failed: {}", method, url_, path,
                                         res ? res->body : httplib::to_string(res.error())));
  }
  // A reply that is not JSON gives a discarded value here instead of an exception, unlike get;
  // reading a field from it with at() still throws.
  return json::parse(res->body, nullptr, false);
}

Sims::Sims(SimOptions opts) : opts_(std::move(opts)) {
  Date today = Date::today();
  std::string out = opts_.dir + "/tally-sim.log";
  tallyProc_ = Process::spawn({TALLY_SIM_PATH, "--listen", "127.0.0.1:0", "--seed", "7", "--from",
                               today.addDays(-opts_.days).iso(), "--to", today.iso(), "--per-day",
                               std::to_string(opts_.perDay)},
                              out, out);
  tally_ = Admin(awaitURL(tallyProc_, out, "tally-sim"));
  tallyPort_ = portOf(tally_.url());
  startCloud(0);
}

void Sims::startCloud(int port) {
  std::string out = opts_.dir + "/cloud-sim.log";
  // The log is appended to, so after a restart awaitURL would match the old address before the new
  // server listens.
  fs::remove(out);
  cloudProc_ = Process::spawn({CLOUD_SIM_PATH, "--listen", fmt::format("127.0.0.1:{}", port),
                               "--db", opts_.dir + "/cloud.db", "--demo-password", "faults"},
                              out, out);
  cloud_ = Admin(awaitURL(cloudProc_, out, "cloud-sim"));
  cloudPort_ = portOf(cloud_.url());
}

void Sims::restartCloud(std::chrono::milliseconds down) {
  // Killed here because the assignment in startCloud ends the old process only after the new one
  // is spawned, when both would want the same port.
  cloudProc_.kill();
  std::this_thread::sleep_for(down);
  startCloud(cloudPort_);
}

void Sims::clearFaults() {
  tally_.post("/__admin/fault", {{"mode", "none"}});
  cloud_.post("/__admin/fault", {{"mode", "none"}});
  cloud_.post("/__admin/import-faults", json::object());
  cloud_.post("/__admin/worker", {{"online", true}});
}

Account newAccount(Sims& sims, const std::string& key, const std::string& from,
                   const std::string& tallyCompany) {
  Account a{key + "@faults.test", "fault-pw", "", ""};
  json user = sims.cloud().post("/__admin/users", {{"email", a.email},
                                                   {"password", a.password},
                                                   {"role", "owner"},
                                                   {"orgName", "Faults " + key}});
  a.orgId = user.at("organizationId");
  // Dates the organisation back to the start of the span instead of leaving it created today.
  sims.cloud().send("PUT", "/__admin/orgs/" + a.orgId, {{"createdAt", from}});
  json company = sims.cloud().post("/__admin/companies",
                                   {{"organizationId", a.orgId}, {"name", tallyCompany}});
  a.companyId = company.at("id");
  // The Day Book alone: the receivables pass is not what these faults test.
  sims.cloud().post("/__admin/companies/" + a.companyId + "/receivables", {{"value", false}});
  return a;
}

std::map<std::string, int64_t> spanVouchers(Admin& tally, const std::string& from) {
  // The types the service imports; the rest it skips by design.
  static const std::set<std::string> imported = {"Sales",   "Purchase",    "Receipt",
                                                 "Payment", "Credit Note", "Debit Note"};
  std::map<std::string, int64_t> out;
  json all = tally.get("/__admin/vouchers");
  for (const json& v : all.at("vouchers")) {
    // ISO dates sort as text in date order; a voucher dated exactly from is kept.
    if (v.at("date").get<std::string>() < from) continue;
    if (!imported.contains(v.at("type").get<std::string>())) continue;
    out[v.at("guid")] = v.at("alterId");
  }
  return out;
}

Tally check(Admin& cloud, const Account& account, const std::map<std::string, int64_t>& want,
            const std::string& agentDir) {
  Tally t;
  t.expected = want.size();
  json held = cloud.get("/__admin/companies/" + account.companyId + "/vouchers");
  for (const json& v : held.at("vouchers")) {
    auto it = want.find(v.at("guid"));
    // A voucher held at another alter ID counts as neither extra nor found, so a stale copy shows
    // up as a shortfall: 10 expected, 9 found.
    if (it == want.end())
      t.extra++;
    else if (it->second == v.at("alterId").get<int64_t>())
      t.found++;
  }
  // The value is how often a voucher was created: 3 means 2 duplicates.
  for (const auto& [guid, n] : held.at("createdTwice").items()) t.duplicates += n.get<size_t>() - 1;
  Tally s = spoolState(agentDir);
  t.stray = s.stray;
  t.orphans = s.orphans;
  t.queued = s.queued;
  return t;
}

// Compares paths in both directions. With a and b queued and b and c on disk, queued is 2, stray
// is 1 (c) and orphans is 1 (a).
Tally spoolState(const std::string& agentDir) {
  Tally t;
  auto db = store::OpenSyncDB(agentDir);
  if (!db) throw std::runtime_error("open the agent's database: " + db.error().text());
  auto paths = (*db)->PendingSpoolPaths();
  if (!paths) throw std::runtime_error("read the queue: " + paths.error().text());
  std::set<std::string> owned;
  // Normalised on both sides, so that different spellings of one path, such as "spool/./a" and
  // "spool/a", still match.
  for (const auto& p : *paths) owned.insert(fs::path(p).lexically_normal().string());
  t.queued = owned.size();
  std::error_code ec;
  // With the error code passed, a spool folder that was never created counts as no files instead
  // of throwing.
  for (const auto& e : fs::directory_iterator(agentDir + "/spool", ec)) {
    if (e.is_regular_file() && !owned.contains(e.path().lexically_normal().string())) t.stray++;
  }
  for (const auto& p : owned) t.orphans += !fs::exists(p);
  return t;
}

}  // namespace tavrix::faults
