/*
 * Exercises the queue and the spool together, on a real database and folder. The fixture makes
 * files of chosen size and age, queues them through enqueueSpooled, then compares the names left
 * in the folder with those left in the queue. The tests cover queue order, eviction at the cap,
 * failed flushes and writes, leases and the start-up clean-up.
 */
#include <chrono>
#include <fstream>
#include <set>

#include "base/file.h"
#include "base/fs.h"
#include "store/db/queue.h"
#include "store/db/sync_db.h"
#include "store/db/test_support.h"
#include "store/spool/spool_list.h"

namespace tavrix::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both enqueue and queuedNames use organisation "o" and company "c"; rows queued under other keys
// do not show in queuedNames.
class SpoolTest : public SyncDBTestBase {
 protected:
  // A sparse file of `size` bytes whose modification time is `age` seconds
  // before a fixed instant: the cap is met without writing 500 MiB.
  std::string spoolFile(const std::string& name, int64_t size, int age) {
    std::string path = db_->SpoolDir() + "/" + name;
    std::ofstream(path).close();
    fs::resize_file(path, static_cast<uintmax_t>(size));
    // Set last, because creating and resizing the file both change its modification time.
    setAge(path, age);
    return path;
  }
  static void setAge(const std::string& path, int age) {
    // A larger age is an earlier time: age 40 gives 1'699'999'960.
    auto at = std::chrono::sys_seconds{std::chrono::seconds{1'700'000'000 - age}};
    auto st = setModTime(path, at);
    // ASSERT only leaves this helper, which must return void for it; the calling test goes on.
    ASSERT_TRUE(st) << st.error().text();
  }
  std::set<std::string> spoolNames() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(db_->SpoolDir()))
      names.insert(utf8Of(e.path().filename()));
    return names;
  }
  std::set<std::string> queuedNames() {
    std::set<std::string> names;
    auto rows = db_->ListPending("o", "c");
    EXPECT_TRUE(rows);
    // Cut to the bare file name so that the set compares directly with spoolNames.
    for (const auto& r : *rows) names.insert(utf8Of(pathOf(r.SpoolPath).filename()));
    return names;
  }
  Status enqueue(const std::string& path) {
    return enqueueSpooled(*db_, *spool_, "o", "c", "2024-04-01", "2024-04-30", "date", path);
  }

  void SetUp() override {
    SyncDBTestBase::SetUp();
    db_ = open();
    ASSERT_TRUE(db_);
    // Needs db_ open, since the spool must work in the very folder whose paths the rows name.
    spool_ = std::make_unique<Spool>(db_->SpoolDir());
  }
  void TearDown() override {
    db_.reset();
    SyncDBTestBase::TearDown();
  }
  std::unique_ptr<SyncDB> db_;
  std::unique_ptr<Spool> spool_;
};

TEST_F(SpoolTest, QueueOrderCountAndDelete) {
  std::string a = spoolFile("a.xml", 10, 0);
  std::string b = spoolFile("b.xml", 10, 0);
  // Same instant: id order decides.
  ASSERT_TRUE(db_->EnqueuePending("o", "c", "2024-04-01", "2024-04-30", "date", b));
  // Gets id 2 after b's id 1, although it has the earlier dates and the lower name, so only id
  // order puts b first.
  ASSERT_TRUE(db_->EnqueuePending("o", "c", "2024-03-01", "2024-03-31", "sweep", a));
  // This row and the next test the filters: ListPending("o", "c") sees neither, while
  // CountPending("o") adds this one for 3. Their files do not exist, as EnqueuePending never looks
  // at the disk.
  ASSERT_TRUE(db_->EnqueuePending("o", "c2", "2024-03-01", "2024-03-31", "date", a + ".2"));
  ASSERT_TRUE(db_->EnqueuePending("x", "c", "2024-03-01", "2024-03-31", "date", a + ".3"));

  auto rows = db_->ListPending("o", "c");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].SpoolPath, b);
  EXPECT_EQ((*rows)[1].SpoolPath, a);
  EXPECT_EQ((*rows)[1].Pass, "sweep");
  EXPECT_EQ((*rows)[1].FromDate, "2024-03-01");
  EXPECT_EQ((*rows)[1].CreatedAt, now_);
  // Compared as text, which also pins the key order; the path goes through marshalJSON so that its
  // escaping matches.
  EXPECT_EQ(marshalJSON(json((*rows)[0])),
            R"({"id":1,"orgId":"o","companyId":"c","fromDate":"2024-04-01","toDate":"2024-04-30",)"
            R"("pass":"date","spoolPath":)" +
                marshalJSON(json(b)) + R"(,"createdAt":"2024-05-01T09:00:00Z"})");
  EXPECT_EQ(*db_->CountPending("o"), 3);
  EXPECT_EQ(*db_->CountPending("nobody"), 0);

  ASSERT_TRUE(dropQueued(*db_, *spool_, (*rows)[0]));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(db_->DeletePending((*rows)[0].ID)) << "already deleted";
  fs::remove(a);
  EXPECT_TRUE(dropQueued(*db_, *spool_, (*rows)[1])) << "file already gone";
  // Two of the three rows are dropped, leaving the one for "c2".
  EXPECT_EQ(*db_->CountPending("o"), 1);
}

TEST_F(SpoolTest, EvictionKeepsTheFolderUnderTheCap) {
  struct File {
    std::string name;
    int64_t size;
    int age;      // seconds; larger is older
    bool queued;  // has a row before the new file is enqueued
  };
  // In "one byte over", 100 + 200 + (cap - 299) is cap + 1, and losing the oldest 100 bytes is
  // enough. In "several go", 750'000'000 falls to 600'000'000 without "a", still over 524'288'000,
  // then to 450'000'000 without "b". When the new file is itself the oldest, it goes and takes its
  // fresh row with it.
  struct Case {
    const char* name;
    std::vector<File> files;  // the last one is the file being enqueued
    std::set<std::string> wantFiles, wantQueued;
  } cases[] = {
      {"exactly the cap",
       {{"old", 300'000'000, 20, true}, {"new", SpoolCapBytes - 300'000'000, 0, false}},
       {"old", "new"},
       {"old", "new"}},
      {"one byte over: only the oldest goes",
       {{"oldest", 100, 30, true},
        {"older", 200, 20, true},
        {"new", SpoolCapBytes - 299, 0, false}},
       {"older", "new"},
       {"older", "new"}},
      {"the new file is the oldest",
       {{"big", SpoolCapBytes, 10, false}, {"new", 1, 50, false}},
       {"big"},
       {}},
      {"a file without a row counts and goes",
       {{"stray", 10, 40, false}, {"new", SpoolCapBytes - 5, 0, false}},
       {"new"},
       {"new"}},
      {"several go until the total fits",
       {{"a", 150'000'000, 40, true},
        {"b", 150'000'000, 30, true},
        {"c", 150'000'000, 20, true},
        {"new", 300'000'000, 0, false}},
       {"c", "new"},
       {"c", "new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(db_->SpoolDir());
    fs::create_directory(db_->SpoolDir());
    // The cases share one database, and emptying the folder by hand leaves the rows; uncleared,
    // they would show in the next case's queuedNames.
    auto leftover = db_->ListPending("o", "c");
    ASSERT_TRUE(leftover);
    for (const auto& row : *leftover) ASSERT_TRUE(db_->DeletePending(row.ID));

    for (const auto& f : c.files) {
      std::string path = spoolFile(f.name, f.size, f.age);
      if (f.queued) {
        // Queue it directly after creation, as the sync engine does; its
        // own eviction pass must not touch anything yet.
        ASSERT_TRUE(enqueue(path));
      }
    }
    // The first call in a case that can push the total past the cap: files queued in the loop
    // reach at most 450'000'000 bytes, and the last file is created there but not queued.
    ASSERT_TRUE(enqueue(db_->SpoolDir() + "/" + c.files.back().name));
    EXPECT_EQ(spoolNames(), c.wantFiles);
    EXPECT_EQ(queuedNames(), c.wantQueued);
  }
}

TEST_F(SpoolTest, AnEntryThatCannotBeRemovedKeepsCounting) {
  // A non-empty folder cannot be removed; the walk goes on to the next oldest.
  fs::create_directory(db_->SpoolDir() + "/stuck");
  std::ofstream(db_->SpoolDir() + "/stuck/inner") << "x";
  // Done after writing inner, because adding an entry to a folder updates the folder's own
  // modification time.
  setAge(db_->SpoolDir() + "/stuck", 100);
  // A folder's own size, as the spool counts it.
  auto entries = listSpool(db_->SpoolDir());
  ASSERT_TRUE(entries);
  // One entry, not two: the listing does not descend into folders, so inner is not counted.
  ASSERT_EQ(entries->size(), 1u);
  int64_t stuckSize = entries->front().size;

  spoolFile("old", 1000, 50);
  // The total is cap + 1000. "stuck" is oldest but stays and still counts, so "old" must go; that
  // leaves exactly the cap, and "new" survives.
  std::string fresh = spoolFile("new", SpoolCapBytes - stuckSize, 0);
  ASSERT_TRUE(enqueue(fresh));
  EXPECT_EQ(spoolNames(), (std::set<std::string>{"stuck", "new"}));
  EXPECT_EQ(queuedNames(), std::set<std::string>{"new"});
}

TEST_F(SpoolTest, AFileThatCannotBeFlushedIsNotQueued) {
  // The file was never created, so keep fails to open it and enqueueSpooled returns before
  // inserting a row.
  auto st = enqueue(db_->SpoolDir() + "/gone.xml");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "open " + db_->SpoolDir() + "/gone.xml: no such file or directory");
  EXPECT_EQ(*db_->CountPending("o"), 0);
}

TEST_F(SpoolTest, WriteHashesAndCleansUpOnFailure) {
  StringReader src(std::string(600'000, 'x') + "end");
  std::vector<int64_t> seen;
  std::string path = spool_->pathFor("co", "2024-04-01", "2024-04-30");
  EXPECT_EQ(fs::path(path).parent_path(), db_->SpoolDir());
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("daybook-co-2024-04-01-2024-04-30-"));
  auto created = spool_->create(path);
  ASSERT_TRUE(created);
  // The writer from create is moved into write, so it cannot be used again here.
  auto f = spool_->write(std::move(*created), src, [&](int64_t n) { seen.push_back(n); });
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->size, 600'003);
  EXPECT_EQ(f->hash.size(), 64u);
  ASSERT_FALSE(seen.empty());
  // The callback reports a running total, not block sizes, so its last value is the full 600'000 +
  // 3 bytes.
  EXPECT_EQ(seen.back(), 600'003);

  // A disk that fills up half-way: the error is the writer's and nothing stays.
  Spool full(db_->SpoolDir(), FillingDisk::factory(300'000));
  StringReader again(std::string(600'000, 'x'));
  std::string other = full.pathFor("co", "a", "b");
  auto w = full.create(other);
  ASSERT_TRUE(w);
  auto broken = full.write(std::move(*w), again);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "write spool: no space left on device");
  // The write itself must remove the partial file; the test does no clean-up.
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SpoolTest, ALeaseRemovesItsFileUnlessReleased) {
  Spool spool(db_->SpoolDir());
  std::string dropped = spoolFile("dropped.xml", 10, 0);
  std::string early = spoolFile("early.xml", 10, 0);
  std::string handedOn = spoolFile("queued.xml", 10, 0);
  {
    Spool::Lease a(spool, {dropped, "", 10});
    Spool::Lease b(spool, {early, "", 10});
    Spool::Lease c(spool, {handedOn, "", 10});
    b.drop();
    EXPECT_FALSE(fs::exists(early));
    // Dropping b must not touch a's file, which stays until its own lease ends.
    EXPECT_TRUE(fs::exists(dropped));
    c.release();
  }
  EXPECT_EQ(spoolNames(), std::set<std::string>{"queued.xml"});
}

TEST_F(SpoolTest, StartUpRemovesFilesNoRowOwns) {
  std::string queued = spoolFile("queued.xml", 10, 0);
  std::string orphan = spoolFile("orphan.xml", 10, 0);
  // No row names this folder, yet it must stay and not be counted: only plain files are removed as
  // orphans.
  fs::create_directory(db_->SpoolDir() + "/keep-dir");
  ASSERT_TRUE(enqueue(queued));
  auto removed = removeUnqueuedSpoolFiles(*db_, *spool_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(spoolNames(), (std::set<std::string>{"queued.xml", "keep-dir"}));
  EXPECT_FALSE(fs::exists(orphan));
}

}  // namespace
}  // namespace tavrix::store
