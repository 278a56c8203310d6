/*
 * Runs one sync of the App from the command line and reports how it ended through stdout and the
 * exit code. Settings are saved first, then the App is built over the same folder, signed in and
 * started for a company. The main thread then sleeps until the run-ended callback wakes it. A step
 * that fails earlier is reported in the same JSON form as a finished run, so the caller reads both
 * alike.
 */
#include "tests/faults/agent.h"

#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "store/config.h"
#include "store/credentials.h"

namespace tavrix::faults {

namespace {

int finish(const json& state) {
  std::printf("%s\n", state.dump().c_str());
  std::fflush(stdout);
  // A state without a phase counts as a failure.
  return state.value("phase", "") == "done" ? 0 : 1;
}

int failed(const std::string& step, const Error& err) {
  return finish({{"phase", "error"}, {"detail", step + ": " + err.text()}});
}

}  // namespace

int agentMain(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: fault-matrix --agent DIR SERVER TALLY_PORT EMAIL PASSWORD "
                 "EXPORT_TIMEOUT_MS [max-file-bytes=N] [company=ID]\n");
    return 2;
  }
  const std::string dir = argv[2], server = argv[3], email = argv[5], password = argv[6];
  const int tallyPort = std::atoi(argv[4]);
  const long exportTimeoutMs = std::atol(argv[7]);
  // A company resolved earlier, as the page keeps one: the run is started
  // for it without looking at Tally again.
  std::string companyId;
  for (int i = 8; i < argc; ++i) {
    std::string_view opt = argv[i];
    if (opt.starts_with("max-file-bytes=")) {
      // Writes past the cap fail with EFBIG instead of ending the process.
      std::signal(SIGXFSZ, SIG_IGN);
      // The view ends where its argument does, so strtoull can read on to the terminating NUL: in
      // "max-file-bytes=32768" it starts at offset 15. The cap is set before SaveConfig and so
      // covers the settings and database too.
      rlim_t cap = std::strtoull(argv[i] + opt.find('=') + 1, nullptr, 10);
      rlimit lim{cap, cap};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::perror("setrlimit");
    } else if (opt.starts_with("company=")) {
      companyId = opt.substr(opt.find('=') + 1);
    }
  }

  if (auto st = store::SaveConfig(dir, server, "127.0.0.1", tallyPort, ""); !st)
    return failed("settings", st.error());

  App::Options opts;
  opts.configDir = dir;
  opts.credentials = std::make_shared<store::MemoryStore>();
  opts.background = false;
  opts.sync.exportTimeout = std::chrono::milliseconds(exportTimeoutMs);
  App app(opts);

  std::mutex mu;
  std::condition_variable cv;
  std::optional<sync::SyncState> ended;
  // Registered before startup, so that no run can end unheard.
  app.onRunEnded([&](const RunEnd& e) {
    std::lock_guard lock(mu);
    ended = e.state;
    cv.notify_all();
  });
  app.startup(nullptr);

  if (auto in = app.Login(email, password); !in) return failed("sign in", in.error());
  if (companyId.empty()) {
    auto company = app.ResolveCompany();
    if (!company) return failed("link company", company.error());
    companyId = company->CompanyID;
  }
  if (auto st = app.StartDayBookSync(companyId, "", ""); !st) return failed("start", st.error());
  {
    std::unique_lock lock(mu);
    // The predicate covers a run that ended before this wait as well as spurious wakeups. There is
    // no time limit here; the matrix kills an agent that runs too long.
    cv.wait(lock, [&] { return ended.has_value(); });
  }
  // The state as it was stored, with every field the page would see.
  return finish(json(app.GetSyncStatus()));
}

}  // namespace tavrix::faults
