/*
 * Runs the simulated service: create opens the store and seeds the demo data, start binds an HTTP
 * server and serves it on its own thread, and stop ends both that thread and a timed outage. Going
 * down and coming back both pass through haltLocked and listenLocked under lifeMu_, and a null
 * svr_ means nothing is listening. The host and port outlive the server object, so an outage ends
 * on the same address.
 */
#include "sim/cloud/cloud_sim.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/crypto.h"

namespace tavrix::cloudsim {

Result<std::unique_ptr<CloudSim>> CloudSim::create(Options opts) {
  if (opts.demoPassword.empty()) opts.demoPassword = randomPassword();
  auto store = Store::open(opts.dbPath);
  if (!store) return fail(store.error());
  std::unique_ptr<CloudSim> sim(new CloudSim(std::move(opts), std::move(*store)));
  if (auto st = sim->seedDemo(); !st) return fail(st.error());
  return sim;
}

// Members are initialised in the order the class declares them, opts_ and store_ first. The later
// ones must read opts_ and store_, as the parameters have been moved from by then.
CloudSim::CloudSim(Options opts, std::unique_ptr<Store> store)
    : opts_(std::move(opts)),
      store_(std::move(store)),
      imports_(std::make_unique<Imports>(*store_)),
      receivables_(std::make_unique<Receivables>(*store_)),
      maxUploadBytes_(opts_.maxUploadBytes),
      uploadKbps_(opts_.uploadKbps) {}

CloudSim::~CloudSim() { stop(); }

Status CloudSim::seedDemo() {
  auto existing = getOrg(*store_, kDemoOrgID);
  if (!existing) return fail(existing.error());
  Org org{kDemoOrgID, opts_.orgName, opts_.orgCreatedAt};
  // Settled here because putOrg would turn an empty date into today's and lose the stored one.
  if (org.createdAt.empty()) org.createdAt = *existing ? (*existing)->createdAt : isoDate(-60);
  if (auto o = putOrg(*store_, org); !o) return fail(o.error());
  // The demo password is set afresh at every start.
  auto u =
      putUser(*store_, opts_.demoEmail, opts_.demoPassword, opts_.demoName, "owner", kDemoOrgID);
  if (!u) return fail(u.error());
  return {};
}

Result<std::string> CloudSim::start(const std::string& host, int port) {
  std::lock_guard lock(lifeMu_);
  host_ = host;
  port_ = port;
  stopping_ = false;
  if (auto st = listenLocked(); !st) return fail(st.error());
  return fmt::format("http://{}:{}",
                     host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_, port_);
}

std::string CloudSim::url() const {
  std::lock_guard lock(lifeMu_);
  return fmt::format("http://{}:{}",
                     host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_, port_);
}

Status CloudSim::listenLocked() {
  if (svr_) return {};
  auto svr = std::make_unique<httplib::Server>();
  // Stopping waits for idle keep-alive connections; keep that wait short.
  svr->set_keep_alive_timeout(1);
  installRoutes(*svr);
  if (port_ == 0) {
    // The port picked is kept in port_, so listening again after an outage asks for that same one.
    // On failure it goes back to 0.
    port_ = svr->bind_to_any_port(host_);
    if (port_ < 0) {
      port_ = 0;
      return fail(errorf("listen on {}: cannot bind", host_));
    }
  } else if (!svr->bind_to_port(host_, port_)) {
    return fail(errorf("listen on {}:{}: cannot bind", host_, port_));
  }
  // The thread's pointer stays good when svr moves into svr_, and haltLocked joins the thread
  // before it frees the server.
  httplib::Server* raw = svr.get();
  thread_ = std::thread([raw] { raw->listen_after_bind(); });
  while (!raw->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  svr_ = std::move(svr);
  return {};
}

void CloudSim::haltLocked() {
  if (!svr_) return;
  svr_->stop();
  if (thread_.joinable()) thread_.join();
  svr_.reset();
}

void CloudSim::stop() {
  {
    std::lock_guard lock(lifeMu_);
    stopping_ = true;
    haltLocked();
  }
  lifeCv_.notify_all();
  // Joined after lifeMu_ is released, because the outage thread needs that lock to see stopping_
  // and finish.
  if (outage_.joinable()) outage_.join();
}

Status CloudSim::setUnreachable(bool down) {
  std::lock_guard lock(lifeMu_);
  if (stopping_) return {};
  if (down) {
    haltLocked();
    return {};
  }
  // The outage thread cannot go on until this lock is released. By then svr_ is set if listening
  // worked, which ends a timed outage early.
  lifeCv_.notify_all();
  return listenLocked();
}

void CloudSim::unreachableFor(int ms) {
  std::thread previous;
  {
    std::lock_guard lock(lifeMu_);
    if (outageActive_ || stopping_) return;  // one timed outage at a time
    outageActive_ = true;
    // Assigning over a std::thread that is still joinable ends the process, so the finished one is
    // moved out first.
    previous = std::move(outage_);
    outage_ = std::thread([this, ms] {
      // Let the admin answer leave before the listener goes.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::unique_lock lock(lifeMu_);
      if (!stopping_) {
        haltLocked();
        // The wait gives up lifeMu_, so stop and setUnreachable can act during the outage.
        lifeCv_.wait_for(lock, std::chrono::milliseconds(ms),
                         [this] { return stopping_ || svr_ != nullptr; });
        if (!stopping_) (void)listenLocked();
      }
      outageActive_ = false;
    });
  }
  if (previous.joinable()) previous.join();  // already done: outageActive_ was clear
}

void CloudSim::addHistoricalName(const std::string& name) {
  std::lock_guard lock(namesMu_);
  historicalNames_.emplace_back(trimSpace(name));
}

bool CloudSim::isHistoricalName(const std::string& name) {
  std::lock_guard lock(namesMu_);
  // Stored names were trimmed the same way, so " ACME " matches "acme".
  std::string_view want = trimSpace(name);
  return std::ranges::any_of(historicalNames_,
                             [&](const std::string& n) { return equalFold(n, want); });
}

}  // namespace tavrix::cloudsim
