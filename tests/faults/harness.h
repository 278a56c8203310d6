// The fault matrix's ground: processes it starts and kills, tally-sim and
// cloud-sim as processes of their own driven through their admin
// endpoints, an account per case, and the checks every case ends with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

namespace tavrix::faults {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process, its output in files; killed (and reaped) on destruction
// if still running.
class Process {
 public:
  Process() = default;
  // Runs argv[0] with stdout and stderr appended to the files named.
  static Process spawn(const std::vector<std::string>& argv, const std::string& out,
                       const std::string& err);
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  ~Process();

  // The exit status once ended (-signal when killed by one), else nullopt.
  std::optional<int> poll();
  void kill();  // SIGKILL and reap
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An admin client of one simulator.
class Admin {
 public:
  Admin() = default;
  explicit Admin(std::string url) : url_(std::move(url)) {}
  const std::string& url() const { return url_; }
  json get(const std::string& path) const;
  json send(const std::string& method, const std::string& path, const json& body) const;
  json post(const std::string& path, const json& body) const { return send("POST", path, body); }

 private:
  std::string url_;
};

struct SimOptions {
  int days = 40;    // the span ends today
  int perDay = 6;   // average vouchers a day
  std::string dir;  // logs and the cloud database
};

class Sims {
 public:
  explicit Sims(SimOptions opts);
  Admin& tally() { return tally_; }
  Admin& cloud() { return cloud_; }
  int tallyPort() const { return tallyPort_; }
  // Kills cloud-sim mid-flight and starts it again on the same port and
  // database, as a server that goes away and comes back.
  void restartCloud(std::chrono::milliseconds down);
  // Every fault of both simulators off.
  void clearFaults();

 private:
  void startCloud(int port);

  SimOptions opts_;
  Process tallyProc_, cloudProc_;
  Admin tally_, cloud_;
  int tallyPort_ = 0, cloudPort_ = 0;
};

// One organisation of cloud-sim with its user and the Tally company linked,
// created for one case so that cases never see each other's data.
struct Account {
  std::string email, password, orgId, companyId;
};
Account newAccount(Sims& sims, const std::string& key, const std::string& from,
                   const std::string& tallyCompany);

// What a case ends with: the service against Tally, the agent's folder.
struct Tally {
  size_t expected = 0;  // vouchers of the span the service imports
  size_t found = 0;     // of those, held by the service at Tally's alter ID
  size_t extra = 0;     // held by the service but not in the span
  size_t duplicates = 0;
  size_t stray = 0;    // spool files no queued row owns
  size_t orphans = 0;  // queued rows whose file is gone
  size_t queued = 0;   // queued rows left
};
// The vouchers tally-sim's span [from, today] holds that the service
// imports: guid -> alter ID.
std::map<std::string, int64_t> spanVouchers(Admin& tally, const std::string& from);
Tally check(Admin& cloud, const Account& account, const std::map<std::string, int64_t>& want,
            const std::string& agentDir);
// The agent's spool against its queue (the stray, orphans and queued of a
// Tally); the agent must not be running.
Tally spoolState(const std::string& agentDir);

}  // namespace tavrix::faults
