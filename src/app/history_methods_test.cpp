/*
 * Writes rows straight into the sync database, then starts an App on the same folder and reads
 * them back through its history calls. A second test puts a file in the way of the database and
 * expects start-up to log it and carry on with empty answers.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_support.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

class HistoryMethodsTest : public AppFixture {
 protected:
  std::unique_ptr<App> start() {
    auto app =
        std::make_unique<App>(App::Options{dir_.string(), std::make_shared<store::MemoryStore>()});
    app->startup(nullptr);
    return app;
  }
};

TEST_F(HistoryMethodsTest, ReadsTheSignedInOrganisationsRows) {
  {
    // Signed out, the organisation is empty; rows of another one stay hidden.
    auto db = store::OpenSyncDB(dir_.string());
    ASSERT_TRUE(db);
    auto id = (*db)->RecordRun("", "c1", "date", "2024-04-01", "2024-04-30");
    ASSERT_TRUE(id);
    ASSERT_TRUE((*db)->FinishRun(*id, {store::RowOutcome::done, "job-1", 4}));
    ASSERT_TRUE((*db)->RecordRun("", "c1", "sweep", "", "2024-04-30"));
    ASSERT_TRUE((*db)->RecordRun("org-x", "c1", "date", "2024-04-01", "2024-04-30"));
    ASSERT_TRUE((*db)->EnqueuePending("", "c1", "a", "b", "date", (*db)->SpoolDir() + "/1"));
    ASSERT_TRUE((*db)->EnqueuePending("", "c2", "a", "b", "date", (*db)->SpoolDir() + "/2"));
    ASSERT_TRUE((*db)->EnqueuePending("org-x", "c1", "a", "b", "date", (*db)->SpoolDir() + "/3"));
  }
  // The handle used for writing went with the block above, so the App opens the folder on its own.
  auto app = start();
  auto runs = app->GetSyncHistory("c1");
  ASSERT_TRUE(runs);
  ASSERT_TRUE(*runs);
  ASSERT_EQ((*runs)->size(), 2u);
  // Newest first: the sweep was recorded after the date run.
  EXPECT_EQ((**runs)[0].Pass, "sweep");
  EXPECT_EQ((**runs)[1].JobID, "job-1");

  auto none = app->GetSyncHistory("c9");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "no rows answers null";
  // The count spans companies but not organisations: one row each for c1 and c2, and org-x's is
  // left out.
  EXPECT_EQ(*app->GetPendingUploadCount(), 2);
  EXPECT_EQ(logs_.find("open sync db"), std::string::npos) << logs_;
}

TEST_F(HistoryMethodsTest, WithoutADatabaseTheAgentStillStarts) {
  struct Case {
    const char* name;
    const char* blocker;  // a file put where the database or spool folder goes
    std::string wantLog;
  } cases[] = {
      {"not a database", "sync.db",
       "startup: open sync db: migrate sync.db: file is not a database "
       "(history/offline queue disabled)\n"},
      {"spool folder cannot be made", "spool",
       "startup: open sync db: create spool dir: mkdir " + (dir_ / "spool").string() +
           ": not a directory (history/offline queue disabled)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder; the first case's bad sync.db would otherwise fail the
    // second with the wrong message.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // One content serves both cases: as sync.db it is no valid database, and as spool it is a
    // plain file where a folder has to be made.
    std::ofstream(dir_ / c.blocker) << std::string(2048, 'x');
    logs_.clear();

    auto app = start();
    EXPECT_NE(logs_.find(c.wantLog), std::string::npos) << logs_;
    auto runs = app->GetSyncHistory("c1");
    ASSERT_TRUE(runs);
    EXPECT_FALSE(*runs);
    auto count = app->GetPendingUploadCount();
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 0);
    EXPECT_TRUE(app->GetServerURL()) << "the rest of start-up went on";
  }
}

}  // namespace
}  // namespace tavrix
