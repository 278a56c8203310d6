// Reads one Day Book export through the Tally gateway to its end and prints
// "bytes seconds". With --envelope it prints the envelope instead, so a
// plain HTTP client can send the very same request. With --edited-after N
// the request is the edited-voucher one (alter IDs above N).
//
//   tally-export-bench --port N --from YYYY-MM-DD --to YYYY-MM-DD [--edited-after N] [--envelope]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "tally/client.h"

namespace {

tavrix::Date parseDate(const char* s) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  std::sscanf(s, "%d-%u-%u", &y, &m, &d);
  return tavrix::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

}  // namespace

int main(int argc, char** argv) {
  int port = 9000;
  tavrix::Date from{};
  tavrix::Date to{};
  bool envelopeOnly = false;
  long long editedAfter = -1;
  std::string company = "Demo Traders Pvt Ltd";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--envelope") {
      envelopeOnly = true;
    } else if (i + 1 < argc && a == "--port") {
      port = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--from") {
      from = parseDate(argv[++i]);
    } else if (i + 1 < argc && a == "--to") {
      to = parseDate(argv[++i]);
    } else if (i + 1 < argc && a == "--edited-after") {
      editedAfter = std::atoll(argv[++i]);
    } else if (i + 1 < argc && a == "--company") {
      company = argv[++i];
    } else {
      fmt::print(
          stderr,
          "usage: tally-export-bench --port N --from D --to D [--edited-after N] [--envelope]\n");
      return 2;
    }
  }
  if (envelopeOnly) {
    std::string env = editedAfter >= 0
                          ? tavrix::tally::editedVouchersRequest(company, editedAfter, from, to)
                          : tavrix::tally::dayBookRequest(company, from, to);
    std::fputs(env.c_str(), stdout);
    return 0;
  }
  auto client = tavrix::tally::New("127.0.0.1", port);
  auto start = std::chrono::steady_clock::now();
  auto stream = editedAfter >= 0
                    ? client.ExportEditedVouchers(tavrix::Context::background(), company,
                                                  editedAfter, from, to)
                    : client.ExportDayBook(tavrix::Context::background(), company, from, to);
  if (!stream) {
    fmt::print(stderr, "export: {}\n", stream.error().text());
    return 1;
  }
  // The size an export-to-spool copy uses.
  std::vector<char> buf(size_t{32} * 1024);
  unsigned long long total = 0;
  for (;;) {
    auto n = (*stream)->read(buf);
    if (!n) {
      fmt::print(stderr, "read: {}\n", n.error().text());
      return 1;
    }
    if (*n == 0) break;
    total += *n;
  }
  (void)(*stream)->close();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fmt::print("{} {:.4f}\n", total, secs);
  return 0;
}
