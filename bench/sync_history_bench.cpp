// The history the page polls: 50 newest runs of one company out of 10,000
// stored, read through App::GetSyncHistory and turned into the page's JSON.
#include <unistd.h>

#include <filesystem>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "applog/log.h"
#include "store/db/sync_db.h"
#include "store/db/timestamp.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kRuns = 10'000;

// A fresh configuration folder whose sync.db holds kRuns finished runs of
// the signed-out organisation (""), spread over `companies` companies and
// the last 29 days, so the prune on open keeps them all.
fs::path fill(int companies) {
  fs::path dir = fs::temp_directory_path() / ("sync-history-bench-" + std::to_string(::getpid()) +
                                              "-" + std::to_string(companies));
  fs::remove_all(dir);
  { auto db = store::OpenSyncDB(dir.string()); }
  SQLite::Database raw((dir / "sync.db").string(), SQLite::OPEN_READWRITE);
  SQLite::Transaction tx(raw);
  SQLite::Statement q(
      raw,
      "INSERT INTO sync_runs (org_id, company_id, pass, from_date, to_date, status, "
      "job_id, created, updated, started_at, finished_at) "
      "VALUES ('', ?, 'date', '2024-04-01', '2024-04-30', 'done', 'job', 12, 3, ?, ?)");
  SysTime start = system_clock::now() - 29 * 24h;
  for (int i = 0; i < kRuns; ++i) {
    SysTime at = start + i * 250s + microseconds(i % 1000);
    q.bind(1, "company-" + std::to_string(i % companies));
    q.bind(2, store::formatStoredTime(at));
    q.bind(3, store::formatStoredTime(at + 40s));
    q.exec();
    q.reset();
  }
  tx.commit();
  return dir;
}

void historyThroughApp(benchmark::State& state) {
  applog::setOutput([](std::span<const char>) { return true; });
  int companies = static_cast<int>(state.range(0));
  fs::path dir = fill(companies);
  App app(App::Options{dir.string(), std::make_shared<store::MemoryStore>()});
  app.startup(nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    auto runs = app.GetSyncHistory("company-0");
    if (!runs || !*runs || (*runs)->size() != 50) {
      state.SkipWithError("history did not answer 50 rows");
      break;
    }
    bytes = marshalJSON(json(**runs)).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  fs::remove_all(dir);
}
BENCHMARK(historyThroughApp)->ArgName("companies")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The database read alone, with and without the (org, company, started_at)
// index, to show what the index buys.
void listRuns(benchmark::State& state) {
  applog::setOutput([](std::span<const char>) { return true; });
  bool indexed = state.range(0) != 0;
  fs::path dir = fill(1);
  auto db = store::OpenSyncDB(dir.string());
  if (!indexed) {
    SQLite::Database raw((dir / "sync.db").string(), SQLite::OPEN_READWRITE);
    raw.exec("DROP INDEX sync_runs_org_company_idx");
  }
  for (auto _ : state) {
    auto runs = (*db)->ListRuns("", "company-0", 50);
    if (!runs || runs->size() != 50) {
      state.SkipWithError("history did not answer 50 rows");
      break;
    }
    benchmark::DoNotOptimize(runs->data());
  }
  fs::remove_all(dir);
}
BENCHMARK(listRuns)->ArgName("indexed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrix

BENCHMARK_MAIN();
