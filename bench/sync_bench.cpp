// sync-bench spool PORT FROM TO DIR
//   exports the Day Book of FROM..TO from tally-sim into a spool file in DIR,
//   hashing in the same pass, as a chunk does; prints "bytes seconds".
// sync-bench run PORT SERVER EMAIL PASSWORD FROM TO DIR
//   signs in to SERVER, links the company open in tally-sim and runs one
//   Day Book sync of FROM..TO through the engine (sync database in DIR);
//   FROM and TO may be "-" for an incremental run. Prints "seconds
//   importing-seconds chunks-uploaded vouchers-created sweep-seconds
//   sweep-importing-seconds vouchers-updated" or the run's error;
//   importing-seconds is the time spent waiting for the server's import
//   jobs, the sweep figures those of the edited-voucher sweep alone.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/sync/engine.h"
#include "applog/log.h"

namespace {

using namespace tavrix;

// Prints why and gives the exit status of a bench that could not finish.
int failed(std::string_view why) {
  fmt::print(stderr, "{}\n", why);
  return 1;
}

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int spool(int port, const std::string& from, const std::string& to, const std::string& dir) {
  tally::Client c = tally::New("127.0.0.1", port);
  auto hs = c.Handshake(Context::background());
  if (hs.status != tally::StatusConnected) {
    return failed("tally: " + hs.detail);
  }
  store::Spool sp(dir);
  auto start = Clock::now();
  auto stream = c.ExportDayBook(Context::background(), hs.company, *Date::parseISO(from),
                                *Date::parseISO(to));
  if (!stream) return failed(stream.error().text());
  auto w = sp.create(sp.pathFor("bench", from, to));
  if (!w) return failed(w.error().text());
  auto f = sp.write(std::move(*w), **stream);
  (void)(*stream)->close();
  if (!f) return failed(f.error().text());
  fmt::print("{} {:.3f}\n", f->size, since(start));
  sp.remove(f->path);
  return 0;
}

int run(int port, const std::string& server, const std::string& email, const std::string& password,
        const std::string& from, const std::string& to, const std::string& dir) {
  auto cloud = std::make_shared<cloudapi::Client>(server);
  if (auto u = cloud->SignIn(email, password); !u) return failed(u.error().text());
  auto session = cloud->GetSession();
  if (!session || !*session) return failed("no session");
  std::string org = (**session).user.OrganizationID;

  tally::HandshakeResult hs = tally::New("127.0.0.1", port).Handshake(Context::background());
  if (hs.status != tally::StatusConnected) return failed("tally: " + hs.detail);
  auto list = cloud->ListCompanies();
  if (!list) return failed(list.error().text());
  auto match = cloudapi::matchServerCompany(*list, hs.company);
  std::string company;
  if (match && *match) {
    company = (**match).ID;
  } else {
    auto created = cloud->CreateCompany(hs.company);
    if (!created) return failed(created.error().text());
    company = created->ID;
  }

  auto db = store::OpenSyncDB(dir);
  if (!db) return failed(db.error().text());
  std::shared_ptr<store::SyncDB> syncDB = std::move(*db);
  // Time spent waiting for the server's imports: from each "importing"
  // state to the state after it.
  double importing = 0;
  double sweepImporting = 0;
  std::optional<Clock::time_point> importingSince;
  std::optional<Clock::time_point> sweepSince;
  std::optional<Clock::time_point> sweepEnd;
  bool inSweep = false;
  auto onState = [&](const sync::SyncState& state) {
    auto now = Clock::now();
    if (importingSince) {
      double d = std::chrono::duration<double>(now - *importingSince).count();
      importing += d;
      if (inSweep) sweepImporting += d;
    }
    importingSince.reset();
    if (state.Phase == sync::Phase::importing) importingSince = now;
    bool sweep = state.Pass == sync::Pass::sweep && state.Phase != sync::Phase::done;
    if (sweep && !sweepSince) sweepSince = now;
    if (inSweep && !sweep) sweepEnd = now;
    inSweep = sweep;
  };
  struct Events : sync::RunEvents {
    std::function<void(const sync::SyncState&)> onState;
    void state(const sync::SyncState& s) override { onState(s); }
    void transfer(const sync::Transfer& /*t*/) override {}
    void jobProgress(const cloudapi::ImportJob& /*job*/) override {}
  } events;
  events.onState = onState;
  struct Account : CloudAccount {
    std::shared_ptr<cloudapi::Client> client;
    std::string org;
    Result<std::shared_ptr<cloudapi::Client>> cloud() override { return client; }
    std::string orgID() override { return org; }
  } account;
  account.client = cloud;
  account.org = org;
  TallyLink tallyLink;
  tallyLink.setAddress({"127.0.0.1", port});
  sync::Engine engine(sync::Deps{
      .tally = tallyLink,
      .account = account,
      .db = syncDB,
      .spool = std::make_shared<store::Spool>(syncDB->SpoolDir()),
      .events = &events,
  });
  auto start = Clock::now();
  if (auto st = engine.StartDayBookSync(company, from == "-" ? "" : from, to == "-" ? "" : to);
      !st) {
    return failed(st.error().text());
  }
  while (engine.running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double secs = since(start);
  sync::SyncState s = engine.GetSyncStatus();
  if (s.Phase != sync::Phase::done)
    return failed(fmt::format("run ended {}: {}", sync::nameOf(s.Phase), s.Detail));
  double sweepSecs =
      sweepSince && sweepEnd ? std::chrono::duration<double>(*sweepEnd - *sweepSince).count() : 0;
  fmt::print("{:.3f} {:.3f} {} {} {:.3f} {:.3f} {}\n", secs, importing, s.Totals.ChunksUploaded,
             s.Totals.Created, sweepSecs, sweepImporting, s.Totals.Updated);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  applog::setOutput([](std::span<const char>) { return true; });
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "spool" && argc == 6) return spool(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
  if (mode == "run" && argc == 9)
    return run(std::atoi(argv[2]), argv[3], argv[4], argv[5], argv[6], argv[7], argv[8]);
  fmt::print(stderr,
             "usage: sync-bench spool PORT FROM TO DIR\n"
             "       sync-bench run PORT SERVER EMAIL PASSWORD FROM TO DIR\n");
  return 2;
}
