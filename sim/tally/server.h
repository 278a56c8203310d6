// tally-sim: a stand-in for Tally's XML server over the demo company.
//
// Answers GET / with the greeting and POST / envelopes by their request
// type, collection name, period and company: the $$CurrentCompany function,
// the Day Book and edited-voucher collections, debtor and all ledgers, bills
// outstanding and groups. Answers are UTF-16 LE with a byte-order mark
// unless the request declares charset=utf-8, as Tally does, and are streamed.
//
// Fault modes, switched at run time (POST /__admin/fault {"mode": "a,b"}):
//   no_company   no company open
//   dialog       a modal dialog: connections accepted, never answered
//   slow         exports wait delayMs before their first byte
//   trickle      exports come in small batches, delayMs apart, until the
//                mode is switched off
//   drop         exports drop the connection after dropAfter bytes
//   lineerror    exports answer a LINEERROR after lineErrorOffset bytes of padding
//   unknown      every POST answers "Unknown Request, cannot be processed"
//   no_sweep     the edited-voucher export answers "Unknown Request"
//   no_sweep_lineerror  the edited-voucher export answers a LINEERROR
//   utf16        UTF-16 answers whatever the request asks
//   http_error   exports answer HTTP `status`
//   not_tally    another web server at the port
// The export faults (slow, trickle, drop, lineerror, http_error) strike every
// collection but the alteration counter unless "collections" names some ("TxDebtors,TxBills"), and
// every matching export unless "count" limits them to the first n.
// POST /__admin/company {"name", "seed"} opens another company, made like the
// first with that name and seed (a seed of its own gives it its own
// vouchers and GUIDs), or opens again one made before; every company made
// stays loaded, so exports that name one still reach it, as in Tally.
// Other admin calls: GET /__admin/state (with "held", the requests a fault
// holds back right now, and "exporting", the exports being streamed),
// GET /__admin/vouchers (every voucher as it stands: guid, date as
// yyyy-mm-dd, type, alterId), and POST /__admin/edit {"count": n,
// "from", "to", "backdateTo"} (ISO dates, all optional), which re-saves n
// vouchers dated within [from, to], raising their AlterIds, and moves them to
// backdateTo when given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/tally/company.h"
#include "sim/tally/envelope.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavrix::sim {

class Producer;

struct Faults {
  std::set<std::string> modes;
  int delayMs = 5000;
  long long dropAfter = 1 << 20;
  long long lineErrorOffset = 0;
  int status = 500;
  std::set<std::string> collections;  // empty: every collection
  int count = 0;                      // 0: no limit

  bool has(const std::string& m) const { return modes.contains(m); }
};

class TallySim {
 public:
  explicit TallySim(CompanyOptions opts);
  ~TallySim();
  TallySim(const TallySim&) = delete;
  TallySim& operator=(const TallySim&) = delete;

  // Listens on host:port (0: any free port) on a thread of its own; returns
  // the base URL, e.g. http://127.0.0.1:9000.
  std::string start(const std::string& host = "127.0.0.1", int port = 0);
  // Serves on the calling thread until stop().
  bool listen(const std::string& host, int port);
  void stop();

  int port() const { return port_; }
  // The company open now.
  Company& company();
  // Opens the company of that name, making it from the first company's
  // options with name and seed when it is new.
  Company& openCompany(const std::string& name, uint64_t seed);

  void setFaults(Faults f);
  Faults faults() const;
  // Whether the export faults strike this export of collection id; counts it.
  bool strikes(const std::string& id);
  // Requests a fault is holding back right now (dialog, slow, trickle).
  int held() const;
  // Exports whose answer is being streamed right now.
  int exporting() const { return exporting_.load(); }

 private:
  // One handler per endpoint, registered by routes().
  void routes();
  void greet(const httplib::Request& req, httplib::Response& res);
  void answer(const httplib::Request& req, httplib::Response& res);
  void adminFault(const httplib::Request& req, httplib::Response& res);
  void adminEdit(const httplib::Request& req, httplib::Response& res);
  void adminCompany(const httplib::Request& req, httplib::Response& res);
  // The loaded company of that name (case aside), or null.
  Company* loaded(const std::string& name);
  void adminState(const httplib::Request& req, httplib::Response& res);
  void adminVouchers(const httplib::Request& req, httplib::Response& res);
  // A collection export: refusals and faults first, then the streamed answer.
  void exportCollection(const Envelope& env, const std::string& id, Faults f,
                        httplib::Response& res, bool utf16);
  // Points producer at the objects of collection id; false for an unknown one.
  static bool fillExport(Producer& producer, const Company& c, const Envelope& env,
                         const std::string& id);
  // Waits until `pred` stops holding, the sim stops, or `limit` passes.
  // True when it should still answer.
  template <class Pred>
  bool hold(Pred pred, std::chrono::milliseconds limit);

  const CompanyOptions first_;
  std::unique_ptr<httplib::Server> svr_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> exporting_{0};

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Faults faults_;          // guarded by mu_
  int faulted_ = 0;        // guarded by mu_; exports struck since setFaults
  int held_ = 0;           // guarded by mu_
  bool stopping_ = false;  // guarded by mu_
  // Only ever grows, so a reference to one stays good for the sim's life.
  std::vector<std::unique_ptr<Company>> companies_;  // guarded by mu_
  Company* open_ = nullptr;                          // guarded by mu_
};

}  // namespace tavrix::sim
