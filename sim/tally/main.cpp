// tally-sim --listen 127.0.0.1:PORT --seed N --from YYYY-MM-DD --to YYYY-MM-DD [--per-day N]
// [--company NAME] [--extra-debtors N]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "sim/tally/server.h"

namespace {

// Reads the three numbers first and then checks them against the calendar: 2023-02-29 scans well
// but fails ymd.ok(). `out` is written only on success.
bool parseISODate(const std::string& s, tavrix::sim::Date& out) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  if (std::sscanf(s.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return false;
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!ymd.ok()) return false;
  out = tavrix::sim::Date{ymd};
  return true;
}

int usage() {
  fmt::print(
      stderr,
      "usage: tally-sim [--listen HOST:PORT] [--seed N] [--from YYYY-MM-DD] [--to YYYY-MM-DD] "
      "[--per-day N] [--company NAME] [--extra-debtors N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tavrix::sim::CompanyOptions opts;
  std::string listen = "127.0.0.1:9000";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Each option takes a value, so a last argument standing alone is an error; the ++i below
    // consumes the value.
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--listen") {
      listen = v;
    } else if (a == "--seed") {
      opts.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--from") {
      if (!parseISODate(v, opts.from)) return usage();
    } else if (a == "--to") {
      if (!parseISODate(v, opts.to)) return usage();
    } else if (a == "--per-day") {
      opts.perDay = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--company") {
      opts.name = v;
    } else if (a == "--extra-debtors") {
      opts.extraDebtors = std::max(0, std::atoi(v.c_str()));
    } else {
      return usage();
    }
  }
  // Splits at the last colon, so a host that itself contains colons stays in one piece.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return usage();
  std::string host = listen.substr(0, colon);
  int port = std::atoi(listen.substr(colon + 1).c_str());

  tavrix::sim::TallySim sim(opts);
  // With port 0 the system picks a free port, and the returned URL carries the real one.
  std::string url = sim.start(host, port);
  if (url.empty()) {
    fmt::print(stderr, "tally-sim: cannot listen on {}\n", listen);
    return 1;
  }
  fmt::print("tally-sim listening on {} ({} vouchers, company {})\n", url,
             sim.company().vouchers().size(), sim.company().name());
  // Output to a pipe is buffered; without the flush a parent process waiting for this line might
  // not see it.
  std::fflush(stdout);
  // The server runs on its own thread, and returning from main would destroy `sim` and stop it.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
