// cloud-sim: a stand-in for the Tavrix service, for tests and demos.
//
// Accounts, organisations, companies and coverage live in SQLite; the
// server speaks the service's JSON endpoints and, under /__admin/, lets
// tests and demos change its state and switch fault modes at run time.
// Admin requests are only accepted from loopback addresses.
//
// A demo organisation ("org_demo") and a demo account exist from the
// start; the account's password comes from the options or is generated.
// Tests create the simulator in-process and start it on port 0.
//
// Admin endpoints (JSON bodies):
//   POST /__admin/fault {"mode", "path", "count", "delayMs"}  modes: 401,
//        500, 503, html502, malformed, slow; "none" clears;
//        {"mode": "unreachable", "durationMs": n} stops listening for n ms
//   POST /__admin/users {"email", "password", "name", "role",
//        "organizationId" | "orgName"}
//   PUT  /__admin/orgs/ID {"name", "createdAt"}
//   POST /__admin/companies {"organizationId", "name", "role"}
//   POST /__admin/historical-names {"name"}   later creations come out historical
//   POST /__admin/companies/ID/role {"role"}
//   POST /__admin/companies/ID/receivables {"value": true | false | null}
//   GET  /__admin/companies/ID/run-reports -> {"reports": [...]}  receivables
//        run reports as filed, oldest first, each with "receivedAt"
//   PUT  /__admin/companies/ID/days {"days": [{"date", "count"}]}
//   DELETE /__admin/companies/ID/days/yyyy-mm-dd   forgets that day's vouchers
//   PUT  /__admin/companies/ID/sync-state {...} or null
//   POST /__admin/companies/ID/refetch {"from", "to"} -> {"jobId", ...}
//   POST /__admin/upload-limit {"bytes": n}   later uploads above n get 413
//   POST /__admin/upload-kbps {"kbps": n}   Day Book uploads are read at n
//        kbit/s of the bytes on the wire (compressed), as over a slow line;
//        0 lifts the limit, also for an upload being read
//   POST /__admin/import-faults {"stream", "dropAfter", "streamCount", "upload",
//        "uploadCount", "uploadDelayMs", "uploadBytesPerSec", "failJobs"}
//        see ImportFaults; each call replaces the last
//   POST /__admin/worker {"online", "batchDelayMs"}   pauses or slows the import worker
//   PUT  /__admin/companies/ID/parties {"names": [...], "strict"}   the
//        parties the company knows; strict false: every party
//   GET  /__admin/companies/ID/vouchers -> {"vouchers": [{"guid", "alterId",
//        "date"}], "createdTwice": {"guid": n}}   what the company holds, and
//        the vouchers more than one import created
//   GET  /__admin/activity -> {"uploading", "streaming", "refusedUploads"}
//        Day Book uploads being read and event streams open right now, and
//        uploads refused as broken (bad gzip or XML) since the start
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "sim/cloud/faults.h"
#include "sim/cloud/imports.h"
#include "sim/cloud/receivables.h"
#include "sim/cloud/store.h"

namespace tavrix::cloudsim {

struct Options {
  std::string dbPath;  // empty: an in-memory database
  std::string demoEmail = "demo@tavrix.test";
  std::string demoPassword;  // empty: a random one (see demoPassword())
  std::string demoName = "Demo User";
  std::string orgName = "Demo Organisation";
  std::string orgCreatedAt;  // yyyy-mm-dd; empty: kept, or 60 days ago for a new database
  long long sessionSeconds = 30LL * 24 * 3600;
  // Uploads whose uncompressed size passes this are refused with 413.
  int64_t maxUploadBytes = 256LL * 1024 * 1024;
  // Day Book uploads are read at this many kbit/s of wire bytes; 0: no limit.
  int64_t uploadKbps = 0;
};

inline constexpr const char* kDemoOrgID = "org_demo";

class CloudSim {
 public:
  static Result<std::unique_ptr<CloudSim>> create(Options opts);
  ~CloudSim();
  CloudSim(const CloudSim&) = delete;
  CloudSim& operator=(const CloudSim&) = delete;

  // Listens on host:port (0: any free port) and serves on a thread.
  // Returns the base URL, e.g. http://127.0.0.1:43123.
  Result<std::string> start(const std::string& host = "127.0.0.1", int port = 0);
  void stop();
  std::string url() const;

  const std::string& demoEmail() const { return opts_.demoEmail; }
  const std::string& demoPassword() const { return opts_.demoPassword; }
  Store& store() { return *store_; }
  Imports& imports() { return *imports_; }
  Receivables& receivables() { return *receivables_; }

  void setFault(Fault f) { faults_.set(std::move(f)); }
  // Uploads whose uncompressed size passes bytes are refused with 413.
  void setUploadLimit(int64_t bytes) { maxUploadBytes_ = bytes; }
  // The uplink's speed for Day Book uploads, in kbit/s (0: no limit).
  void setUploadKbps(int64_t kbps) { uploadKbps_ = kbps; }
  void clearFault() { faults_.clear(); }
  // Stops listening (connections are refused) or listens again on the
  // same port.
  Status setUnreachable(bool down);
  // Companies created under this name (compared without regard to case)
  // come out "historical", as the service does for closed books.
  void addHistoricalName(const std::string& name);

 private:
  CloudSim(Options opts, std::unique_ptr<Store> store);
  Status seedDemo();
  Status listenLocked();  // REQUIRES: lifeMu_ held
  void haltLocked();      // REQUIRES: lifeMu_ held
  void unreachableFor(int ms);

  // All routing, in routes.cpp; the import side's in import_routes.cpp.
  // The handlers are members of these nested classes, one per endpoint, so
  // they reach the simulator's state.
  class Routes;
  class ImportRoutes;
  void installRoutes(httplib::Server& svr);
  void installImportRoutes(httplib::Server& svr);
  bool isHistoricalName(const std::string& name);

  Options opts_;
  std::unique_ptr<Store> store_;
  // After store_: their worker stops before the database closes.
  std::unique_ptr<Imports> imports_;
  std::unique_ptr<Receivables> receivables_;
  FaultSwitch faults_;
  std::atomic<int64_t> maxUploadBytes_;
  std::atomic<int64_t> uploadKbps_;
  // What /__admin/activity reports.
  std::atomic<int> uploading_{0}, streaming_{0}, refusedUploads_{0};

  std::mutex namesMu_;
  std::vector<std::string> historicalNames_;  // guarded by namesMu_

  mutable std::mutex lifeMu_;
  std::unique_ptr<httplib::Server> svr_;  // guarded by lifeMu_; null while down
  std::thread thread_;                    // guarded by lifeMu_
  std::string host_;                      // guarded by lifeMu_
  int port_ = 0;                          // guarded by lifeMu_
  bool stopping_ = false;                 // guarded by lifeMu_
  std::condition_variable lifeCv_;
  bool outageActive_ = false;  // guarded by lifeMu_
  std::thread outage_;         // guarded by lifeMu_; a timed outage asked for over HTTP
};

}  // namespace tavrix::cloudsim
