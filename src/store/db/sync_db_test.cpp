/*
 * Runs the sync database against real files in a fresh folder per test: opening, migration and
 * pruning, then runs, range uploads, lock waiting and unreadable rows. The fixture's open() hands
 * SyncDB a clock that reads now_ at each call, so a test sets the stored times by moving now_
 * between calls. Some tests go round SyncDB with a plain SQLite connection, to plant an old
 * schema, hold a lock, spoil a row or count rows. logs_ gathers the log lines, so an empty logs_
 * shows that an opening had nothing to report.
 */
#include "store/db/sync_db.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "base/file.h"
#include "base/fs.h"
#include "base/json.h"
#include "store/db/test_support.h"
#include "store/db/timestamp.h"

namespace tavrix::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using SyncDBTest = SyncDBTestBase;

// The permission bits, or `want` where the platform has none.
unsigned mode(const std::string& p, unsigned want) { return permissionBits(p).value_or(want); }

TEST_F(SyncDBTest, OpenCreatesFoldersAndReopens) {
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(pathOf(db->SpoolDir()), pathOf(folder() + "/spool"));
  EXPECT_EQ(mode(folder(), 0700), 0700u);
  EXPECT_EQ(mode(folder() + "/spool", 0700), 0700u);
  EXPECT_EQ(mode(folder() + "/sync.db", 0600), 0600u);
  ASSERT_TRUE(db->RecordRun("o", "c", "date", "2024-04-01", "2024-04-30"));
  ASSERT_TRUE(db->Close());
  // After Close the object still exists, and a write through it must come back as a failed result.
  EXPECT_FALSE(db->RecordRun("o", "c", "date", "2024-04-01", "2024-04-30"));

  // The second opening meets both columns already there.
  auto again = open();
  ASSERT_TRUE(again);
  auto runs = again->ListRuns("o", "c", 0);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 1u);
  EXPECT_EQ(logs_, "");
}

TEST_F(SyncDBTest, OlderSchemaGainsColumnsWithDefaults) {
  fs::create_directories(folder());
  {
    SQLite::Database old(folder() + "/sync.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // sync_runs lacks the job id here and range_uploads the skipped count, so opening has to add
    // both columns to tables that already hold a row.
    old.exec(R"sql(
      CREATE TABLE sync_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, org_id TEXT NOT NULL,
        company_id TEXT NOT NULL, pass TEXT NOT NULL, from_date TEXT NOT NULL,
        to_date TEXT NOT NULL, status TEXT NOT NULL, created INTEGER NOT NULL DEFAULT 0,
        updated INTEGER NOT NULL DEFAULT 0, skipped_no_party INTEGER NOT NULL DEFAULT 0,
        skipped_unchanged INTEGER NOT NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '',
        started_at TIMESTAMP NOT NULL, finished_at TIMESTAMP NULL);
      CREATE TABLE range_uploads (org_id TEXT NOT NULL, company_id TEXT NOT NULL,
        from_date TEXT NOT NULL, to_date TEXT NOT NULL, file_hash TEXT NOT NULL,
        job_id TEXT NOT NULL, uploaded_at TIMESTAMP NOT NULL,
        PRIMARY KEY (org_id, company_id, from_date, to_date));
      INSERT INTO sync_runs (org_id, company_id, pass, from_date, to_date, status, created,
        started_at, finished_at) VALUES ('o', 'c', 'date', '2024-04-01', '2024-04-30', 'done', 7,
        '2024-04-30 10:00:00 +0000 UTC', '2024-04-30 10:01:00.5 +0000 UTC');
      INSERT INTO range_uploads VALUES ('o', 'c', '2024-04-01', '2024-04-30', 'abc', 'job-1',
        '2024-04-30 10:01:00 +0000 UTC');
    )sql");
  }
  // The first round migrates the file, the second opens the migrated one, and both must read the
  // same values. The row is less than a day older than the fixture's clock (2024-05-01 09:00), so
  // the thirty-day prune leaves it.
  for (int i = 0; i < 2; ++i) {
    auto db = open();
    ASSERT_TRUE(db);
    auto runs = db->ListRuns("o", "c", 0);
    ASSERT_TRUE(runs) << runs.error().text();
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].JobID, "");
    EXPECT_EQ((*runs)[0].Created, 7);
    // The stored ".5" is a fraction of a second, so it reads as 500 ms.
    EXPECT_EQ((*runs)[0].FinishedAt, sys_days{2024y / April / 30} + 10h + 1min + 500ms);
    auto range = db->LookupRangeUpload("o", "c", "2024-04-01", "2024-04-30");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->FileHash, "abc");
    EXPECT_EQ(range->SkippedNoParty, 0);
  }
}

TEST_F(SyncDBTest, OpeningFailures) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string wantPrefix;
  } cases[] = {
      {"not sqlite",
       [](const fs::path& d) {
         // SQLite reads the file's header on first use, not on opening, so the bad content shows
         // up in the migrate step.
         fs::create_directories(d);
         std::ofstream(d / "sync.db") << std::string(4096, 'x');
       },
       "migrate sync.db: file is not a database"},
      {"spool is a file",
       [](const fs::path& d) {
         fs::create_directories(d);
         std::ofstream(d / "spool") << "x";
       },
       "create spool dir: mkdir " + utf8Of((pathOf(folder()) / "spool").make_preferred()) +
           ": not a directory"},
      {"folder under a file",
       [](const fs::path& d) {
         // The parent has to exist before a plain file can take the config folder's own name.
         fs::create_directories(d.parent_path());
         std::ofstream(d) << "x";
       },
       "create config dir: mkdir " + folder() + ": not a directory"},
      {"database is a folder", [](const fs::path& d) { fs::create_directories(d / "sync.db"); },
       "open sync.db: unable to open database file"},
  };
  for (const auto& c : cases) {
    // Removes what the previous case left, dir_ included; each prepare creates the parents it
    // needs.
    fs::remove_all(dir_);
    c.prepare(folder());
    // Called directly because the fixture's open() would itself record a test failure when opening
    // fails.
    auto db = OpenSyncDB(folder());
    ASSERT_FALSE(db) << c.name;
    // rfind from position 0 can match only at the start, so 0 means the message begins with
    // wantPrefix.
    EXPECT_EQ(db.error().text().rfind(c.wantPrefix, 0), 0u) << c.name << ": " << db.error().text();
  }
}

TEST_F(SyncDBTest, ReadOnlyFileIsReportedNotOpenedQuietly) {
  // The returned handle dies with this statement, so the file exists and no connection is left on
  // it when its mode changes.
  ASSERT_TRUE(open());
  fs::path file = fs::path(folder()) / "sync.db";
  fs::permissions(file, fs::perms::owner_read);
  // Permission bits do not stop root; an immutable file does.
  bool immutable = false;
  // Opening for append is a probe. If it works despite the read-only mode, the test falls back on
  // chattr, and when that fails too it restores the mode and skips.
  if (FileWriter::create(utf8Of(file), 0600, Existing::append)) {
    immutable = std::system(("chattr +i '" + file.string() + "' 2>/dev/null").c_str()) == 0;
    if (!immutable) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
      GTEST_SKIP() << "cannot make a file read-only here";
    }
  }
  auto db = OpenSyncDB(folder());
  // The flag has to go before the mode is changed, since an immutable file refuses that even to
  // root. Both steps come before the assertions, so a failing one still leaves a file that can be
  // removed.
  if (immutable) (void)std::system(("chattr -i '" + file.string() + "'").c_str());
  // Windows removes no read-only file, so the folder's clean-up needs it writable.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "open sync.db: file is read-only");
}

TEST_F(SyncDBTest, RecordFinishAndJSON) {
  auto db = open();
  auto id = db->RecordRun("o", "c", "date", "2024-04-01", "2024-04-30");
  ASSERT_TRUE(id);
  auto runs = db->ListRuns("o", "c", 50);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].Status, "running");
  EXPECT_EQ((*runs)[0].StartedAt, now_);
  EXPECT_FALSE((*runs)[0].FinishedAt);
  // The whole text is compared, which fixes the field names, their order and the null for a run
  // that has not finished.
  EXPECT_EQ(marshalJSON(json((*runs)[0])),
            R"({"id":1,"orgId":"o","companyId":"c","pass":"date","fromDate":"2024-04-01",)"
            R"("toDate":"2024-04-30","status":"running","jobId":"","created":0,"updated":0,)"
            R"("skippedNoParty":0,"skippedUnchanged":0,"error":"",)"
            R"("startedAt":"2024-05-01T09:00:00Z","finishedAt":null})");

  // Moves the clock from 09:00:00 to 09:01:30.25; the finish time below must show the fraction as
  // .25, without trailing zeros.
  now_ += 90s + 250ms;
  // The four counts all differ, so two of them landing in each other's column would show.
  ASSERT_TRUE(db->FinishRun(*id, {RowOutcome::error, "job-9", 3, 4, 5, 6, "upload: <boom> & co"}));
  EXPECT_TRUE(db->FinishRun(*id + 100, {RowOutcome::done})) << "an unknown id is not an error";
  runs = db->ListRuns("o", "c", 50);
  ASSERT_TRUE(runs);
  // r refers into *runs, so runs must not be assigned again while r is in use.
  const SyncRun& r = (*runs)[0];
  EXPECT_EQ(r.Status, "error");
  EXPECT_EQ(r.JobID, "job-9");
  EXPECT_EQ(r.Created, 3);
  EXPECT_EQ(r.Updated, 4);
  EXPECT_EQ(r.SkippedNoParty, 5);
  EXPECT_EQ(r.SkippedUnchanged, 6);
  EXPECT_EQ(r.Error, "upload: <boom> & co");
  EXPECT_EQ(marshalJSON(json(r)).substr(marshalJSON(json(r)).find("\"startedAt\"")),
            R"("startedAt":"2024-05-01T09:00:00Z","finishedAt":"2024-05-01T09:01:30.25Z"})");
}

TEST_F(SyncDBTest, ListRunsNewestFirstWithLimit) {
  auto db = open();
  // 30 runs share one instant, 30 more come one second apart after it.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(db->RecordRun("o", "c", "date", "", ""));
  for (int i = 0; i < 30; ++i) {
    now_ += 1s;
    ASSERT_TRUE(db->RecordRun("o", "c", "date", "", ""));
  }
  // These two take ids 61 and 62. They share only the org or only the company with the listed
  // runs, so neither may appear in the lists below.
  ASSERT_TRUE(db->RecordRun("o", "other", "date", "", ""));
  ASSERT_TRUE(db->RecordRun("other", "c", "date", "", ""));

  auto runs = db->ListRuns("o", "c", 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 50u);
  // A limit of 0 means 50 here, giving ids 60 down to 11. Ids 60 to 31 are ordered by their times,
  // while 30 to 11 share one instant and are ordered by id alone.
  for (size_t i = 0; i < runs->size(); ++i) EXPECT_EQ((*runs)[i].ID, 60 - static_cast<int>(i));

  // A negative limit behaves like 0.
  runs = db->ListRuns("o", "c", -1);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 50u);
  runs = db->ListRuns("o", "c", 100);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 60u);
  EXPECT_EQ(runs->back().ID, 1) << "equal started_at: higher id first";
  runs = db->ListRuns("o", "nobody", 0);
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->empty());
}

TEST_F(SyncDBTest, OpeningPrunesRunsOlderThanThirtyDays) {
  SysTime start = now_;
  {
    auto db = open();
    // RecordRun takes the start time from the clock, so moving the clock back is what makes a run
    // old.
    now_ = start - 31 * 24h;
    ASSERT_TRUE(db->RecordRun("o", "c", "date", "old", ""));
    now_ = start - 29 * 24h;
    ASSERT_TRUE(db->RecordRun("o", "c", "date", "recent", ""));
    ASSERT_TRUE(db->SaveRangeUpload("o", "c", "a", "b", "h", "j", 0));
  }
  // The clock must be back at start before the reopening. The limit of 720 h is 30 days, so the
  // run from 31 days ago goes and the one from 29 days ago stays.
  now_ = start;
  auto db = open();
  auto runs = db->ListRuns("o", "c", 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].FromDate, "recent");
  EXPECT_EQ(db->LookupRangeUpload("o", "c", "a", "b")->FileHash, "h") << "ranges are kept";
  EXPECT_NE(logs_.find(" sync.db: pruned 1 run(s) older than 720h0m0s\n"), std::string::npos)
      << logs_;

  // Drops the line of the pruning just checked, so the last check sees only what is logged from
  // here on.
  logs_.clear();
  db.reset();
  ASSERT_TRUE(open());
  EXPECT_EQ(logs_, "") << "nothing pruned, nothing logged";
}

TEST_F(SyncDBTest, RangeUploadsUpsertByKey) {
  auto db = open();
  // An unknown range is a successful lookup with an empty hash, so a caller has to look at
  // FileHash, not at the result, to learn whether there was an upload.
  auto none = db->LookupRangeUpload("o", "c", "2024-04-01", "2024-04-30");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->FileHash, "");
  EXPECT_EQ(none->SkippedNoParty, 0);

  ASSERT_TRUE(db->SaveRangeUpload("o", "c", "2024-04-01", "2024-04-30", "h1", "j1", 2));
  // The same four key fields replace the whole row, so the count falls from 2 to 0. The next save
  // differs in to_date alone and gets a row of its own.
  ASSERT_TRUE(db->SaveRangeUpload("o", "c", "2024-04-01", "2024-04-30", "h2", "j2", 0));
  ASSERT_TRUE(db->SaveRangeUpload("o", "c", "2024-04-01", "2024-04-29", "h3", "j3", 9));
  auto got = db->LookupRangeUpload("o", "c", "2024-04-01", "2024-04-30");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->FileHash, "h2");
  EXPECT_EQ(got->SkippedNoParty, 0);
  ASSERT_TRUE(db->Close());

  SQLite::Database raw(folder() + "/sync.db");
  // A lookup could not reveal a leftover duplicate, so the rows are counted in the table itself.
  // The row ending on 04-29 is filtered out, leaving one with job j2.
  SQLite::Statement q(
      raw, "SELECT COUNT(*), MAX(job_id) FROM range_uploads WHERE to_date = '2024-04-30'");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt(), 1);
  EXPECT_EQ(q.getColumn(1).getString(), "j2");
}

TEST_F(SyncDBTest, WritesWaitForAnOutsideReader) {
  auto db = open();
  auto id = db->RecordRun("o", "c", "date", "", "");
  ASSERT_TRUE(id);
  // An outside reader holds its shared lock while the run finishes; the
  // commit waits for it instead of failing with "database is locked".
  SQLite::Database reader(folder() + "/sync.db", SQLite::OPEN_READONLY);
  // A plain BEGIN takes no lock yet; the first read does, which is why the SELECT below has to be
  // stepped.
  reader.exec("BEGIN");
  SQLite::Statement q(reader, "SELECT COUNT(*) FROM sync_runs");
  ASSERT_TRUE(q.executeStep());
  q.reset();  // the transaction, not the statement, keeps the lock
  // The release needs a thread of its own because FinishRun blocks this one. Until the join, only
  // that thread uses reader.
  std::thread release([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.exec("COMMIT");
  });
  Status finished = db->FinishRun(*id, RunOutcome{.Status = RowOutcome::done});
  // Joined before any check: an assertion that left the test with the thread still joinable would
  // end the whole process.
  release.join();
  EXPECT_TRUE(finished) << finished.error().text();
  auto runs = db->ListRuns("o", "c", 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1U);
  EXPECT_TRUE((*runs)[0].FinishedAt.has_value());
}

TEST_F(SyncDBTest, UnreadableRowFailsTheList) {
  auto db = open();
  ASSERT_TRUE(db->RecordRun("o", "c", "date", "", ""));
  {
    SQLite::Database raw(folder() + "/sync.db", SQLite::OPEN_READWRITE);
    // SQLite does not enforce the declared column type and stores this text as it is, so the bad
    // value is met only on reading.
    raw.exec("UPDATE sync_runs SET started_at = 'last tuesday'");
  }
  auto runs = db->ListRuns("o", "c", 0);
  // One bad row fails the whole list; it is not skipped.
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().text(),
            R"(scan started_at: parse time "last tuesday": not a stored time stamp)");
}

}  // namespace
}  // namespace tavrix::store
