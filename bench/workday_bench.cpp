// workday-bench prepare SERVER TALLY_PORT EMAIL PASSWORD
//   readies the user's configuration folder (XDG_CONFIG_HOME) for the
//   desktop program as a user would leave it: the servers set, signed in
//   (the token in the session's keyring) and automatic sync on.
// workday-bench runs SYNC_DB
//   prints how many Day Book runs have finished: the first syncs the whole
//   span, each later one ends with its edited-voucher sweep.
#include <cstdlib>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/core.h>

#include "app/app.h"
#include "store/config.h"

namespace {

using namespace tavrix;

int runs(const char* path) {
  try {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    SQLite::Statement q(
        db,
        "SELECT count(*) > 0 AND coalesce(sum(finished_at IS NULL), 0) = 0, "
        "coalesce(sum(pass = 'sweep' AND finished_at IS NOT NULL), 0) FROM sync_runs");
    q.executeStep();
    int idle = q.getColumn(0).getInt();
    int sweeps = q.getColumn(1).getInt();
    fmt::print("{}\n", sweeps + (idle != 0 || sweeps > 0 ? 1 : 0));
  } catch (const std::exception&) {
    // Not there yet: nothing has run.
    fmt::print("0\n");
  }
  return 0;
}

int prepare(char** argv) {
  auto dir = store::DefaultConfigDir();
  if (!dir) {
    fmt::print(stderr, "configuration folder: {}\n", dir.error().text());
    return 1;
  }
  if (auto st = store::SaveConfig(*dir, argv[0], "127.0.0.1", std::atoi(argv[1]), ""); !st) {
    fmt::print(stderr, "settings: {}\n", st.error().text());
    return 1;
  }
  App::Options opts;
  opts.configDir = *dir;
  opts.background = false;
  App app(opts);
  app.startup(nullptr);
  if (auto in = app.Login(argv[2], argv[3]); !in) {
    fmt::print(stderr, "sign in: {}\n", in.error().text());
    return 1;
  }
  if (auto on = app.SetAutoSync(true); !on) {
    fmt::print(stderr, "automatic sync: {}\n", on.error().text());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "prepare") return prepare(argv + 2);
  if (argc == 3 && std::string(argv[1]) == "runs") return runs(argv[2]);
  fmt::print(stderr,
             "usage: workday-bench prepare SERVER TALLY_PORT EMAIL PASSWORD | runs SYNC_DB\n");
  return 2;
}
