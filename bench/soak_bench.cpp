// soak-bench SERVER TALLY_PORT EMAIL PASSWORD DIR RUNS
//   one agent process making RUNS short incremental syncs one after another
//   through App, as a window left open for a week does; prints, after the
//   first run, the 50th and the last: "runs rss-kib threads open-files
//   db-bytes pending-deadlines"; then "ms median min max" of the runs'
//   times, start to final state.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "base/context.h"
#include "store/config.h"
#include "store/credentials.h"

namespace {

using namespace tavrix;

int64_t statusField(const std::string& key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.starts_with(key + ":")) return std::atoll(line.c_str() + key.size() + 1);
  }
  return -1;
}

int openFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void sample(int runs, const std::string& dir) {
  std::error_code ec;
  auto db = std::filesystem::file_size(dir + "/sync.db", ec);
  fmt::print("{} {} {} {} {} {}\n", runs, statusField("VmRSS"), statusField("Threads"), openFiles(),
             ec ? 0 : db, pendingDeadlines());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    fmt::print(stderr, "usage: soak-bench SERVER TALLY_PORT EMAIL PASSWORD DIR RUNS\n");
    return 2;
  }
  const std::string server = argv[1];
  const std::string email = argv[3];
  const std::string password = argv[4];
  const std::string dir = argv[5];
  const int runs = std::atoi(argv[6]);
  if (auto st = store::SaveConfig(dir, server, "127.0.0.1", std::atoi(argv[2]), ""); !st) {
    fmt::print(stderr, "settings: {}\n", st.error().text());
    return 1;
  }
  App::Options opts;
  opts.configDir = dir;
  opts.credentials = std::make_shared<store::MemoryStore>();
  opts.background = false;
  App app(opts);
  std::mutex mu;
  std::condition_variable cv;
  int ended = 0;
  std::string lastError;
  app.onRunEnded([&](const RunEnd& e) {
    std::lock_guard lock(mu);
    ++ended;
    if (e.state.Phase != sync::Phase::done) lastError = e.state.Detail;
    cv.notify_all();
  });
  app.startup(nullptr);
  if (auto in = app.Login(email, password); !in) {
    fmt::print(stderr, "sign in: {}\n", in.error().text());
    return 1;
  }
  auto company = app.ResolveCompany();
  if (!company) {
    fmt::print(stderr, "link company: {}\n", company.error().text());
    return 1;
  }
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(runs));
  for (int i = 1; i <= runs; ++i) {
    // The run slot frees a moment after the final state.
    auto t0 = std::chrono::steady_clock::now();
    Status st;
    while (!(st = app.StartDayBookSync(company->CompanyID, "", "")) &&
           st.error().text() == "a sync is already running") {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!st) {
      fmt::print(stderr, "start: {}\n", st.error().text());
      return 1;
    }
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ended == i; });
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!lastError.empty()) {
      fmt::print(stderr, "run {}: {}\n", i, lastError);
      return 1;
    }
    lock.unlock();
    if (i == 1 || i == 50 || i == runs) sample(i, dir);
  }
  // The first run syncs the whole span; the rest are the incremental ones.
  std::vector<double> later(ms.begin() + (ms.size() > 1 ? 1 : 0), ms.end());
  std::ranges::sort(later);
  size_t n = later.size();
  double median = n % 2 != 0 ? later[n / 2] : (later[(n / 2) - 1] + later[n / 2]) / 2;
  fmt::print("ms {:.1f} {:.1f} {:.1f}\n", median, later.front(), later.back());
  return 0;
}
