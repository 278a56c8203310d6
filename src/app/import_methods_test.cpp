/*
 * Drives App's import calls against a local HTTP server and a scripted save dialog. The server's
 * routes record each request, so a test can check both what came back and what was asked for.
 * Tests steer the outcome through csvStatus_ (what the server answers) and the shell's answer
 * (what the user picks), then look at the returned path or error, the dialog's record and the
 * files on disk.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_support.h"
#include "base/env.h"
#include "net/test_server.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// A save dialog that answers with a scripted path and records what it was
// asked.
struct DialogShell : ShellServices {
  // Starts as an empty path, which means the user cancelled; an unexpected value plays a dialog
  // that fails.
  Result<std::string> answer = std::string();
  std::vector<std::pair<std::string, std::string>> asked;  // title, suggested name
  void emit(const std::string& /*name*/, const json& /*payload*/) override {}
  Result<std::string> saveFileDialog(const std::string& title, const std::string& name) override {
    asked.emplace_back(title, name);
    return answer;
  }
  void openURL(const std::string& /*url*/) override {}
  void quit() override {}
};

class ImportMethodsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    fs::create_directories(dir_);
    // The groups match the job id and the kind, so one route serves both missing-parties.csv and
    // report.csv.
    srv_.server().Get(R"(/api/org/tally/day-book/import/([^/]+)/([a-z-]+)\.csv)",
                      [this](const httplib::Request& req, httplib::Response& res) {
                        requests_.push_back(req.target);
                        res.status = csvStatus_;
                        res.set_content(csvStatus_ == 200 ? "name,count\nA,1\n"
                                                          : R"({"message":"No such import"})",
                                        csvStatus_ == 200 ? "text/csv" : "application/json");
                      });
    srv_.server().Get("/api/org/tally/day-book/imports",
                      [this](const httplib::Request& req, httplib::Response& res) {
                        requests_.push_back(req.target);
                        res.set_content(R"({"data":[{"id":"j1","status":"done","flagged":true}]})",
                                        "application/json");
                      });
    srv_.server().Post(R"(/api/org/tally/day-book/import/([^/]+)/dismiss-flag)",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         requests_.push_back(req.target);
                         res.set_content(R"({"data":{"ok":true}})", "application/json");
                       });
    // The variable has to be in place while the App is made and started, and is cleared right
    // after so that it does not reach other tests in the process.
    setEnv("TAVRIX_SERVER_URL", srv_.start());
    app_ = std::make_unique<App>(
        App::Options{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()});
    app_->startup(&shell_);
    unsetEnv("TAVRIX_SERVER_URL");
  }
  void TearDown() override {
    app_.reset();  // its database closed: Windows deletes no open file
    AppFixture::TearDown();
  }
  net::TestServer srv_;
  DialogShell shell_;
  std::unique_ptr<App> app_;
  // Request targets in order of arrival, query string included.
  std::vector<std::string> requests_;
  // What the CSV route answers with; anything but 200 sends the JSON error body in place of the
  // CSV.
  int csvStatus_ = 200;
};

TEST_F(ImportMethodsTest, PassThrough) {
  auto list = app_->ListImports("c1", true);
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ((*list)->size(), 1u);
  EXPECT_TRUE((**list)[0].Flagged);
  ASSERT_TRUE(app_->DismissImportFlag("j1"));
  EXPECT_EQ(requests_,
            (std::vector<std::string>{"/api/org/tally/day-book/imports?companyId=c1&ongoing=true",
                                      "/api/org/tally/day-book/import/j1/dismiss-flag"}));
}

TEST_F(ImportMethodsTest, SavesWhereTheUserChoosesReplacingAnExistingFile) {
  fs::path target = dir_ / "chosen.csv";
  // Longer than the download on purpose: if the file were overwritten in place without being cut,
  // the old tail would show in the comparison below.
  std::ofstream(target) << "old contents that are longer than the new ones\n";
  shell_.answer = target.string();
  auto path = app_->DownloadImportCSV("j1", "missing-parties");
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, target.string());
  EXPECT_EQ(read(target), "name,count\nA,1\n");
  ASSERT_EQ(shell_.asked.size(), 1u);
  EXPECT_EQ(shell_.asked[0],
            (std::pair<std::string, std::string>{"Save CSV", "missing-parties-j1.csv"}));

  // This path does not exist yet, so the permissions checked below are those the save gives a new
  // file, not ones left from an old file.
  fs::path fresh = dir_ / "report.csv";
  shell_.answer = fresh.string();
  ASSERT_TRUE(app_->DownloadImportCSV("j1", "report"));
  expectPrivateFile(fresh);
}

TEST_F(ImportMethodsTest, CancelFailureAndUnknownKind) {
  // Cancelled: empty path, no error, nothing written.
  shell_.answer = std::string();
  auto cancelled = app_->DownloadImportCSV("j1", "report");
  ASSERT_TRUE(cancelled) << cancelled.error().text();
  EXPECT_EQ(*cancelled, "");

  // The dialog's own failure comes back as it is.
  shell_.answer = std::unexpected(Error::make("dialog broke"));
  auto broke = app_->DownloadImportCSV("j1", "report");
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().text(), "dialog broke");

  // A failed download never opens the dialog.
  shell_.asked.clear();
  // The route now sends its JSON error, whose message is expected back as the error text.
  csvStatus_ = 404;
  auto missing = app_->DownloadImportCSV("j1", "report");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such import");
  EXPECT_TRUE(shell_.asked.empty());

  // An unknown kind fails before any request.
  size_t before = requests_.size();
  // The quote mark in the kind shows that the message escapes what it repeats.
  auto bad = app_->DownloadImportCSV("j1", "../x\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), R"(unknown download kind "../x\"")");
  EXPECT_EQ(requests_.size(), before);

  // A path that cannot be written is the file system's error.
  csvStatus_ = 200;
  // The parent folder is missing, so the download and the dialog both succeed and only the final
  // move fails.
  shell_.answer = (dir_ / "no-such-dir" / "f.csv").string();
  auto unwritable = app_->DownloadImportCSV("j1", "report");
  ASSERT_FALSE(unwritable);
  EXPECT_TRUE(unwritable.error().text().starts_with("rename " + *shell_.answer + ": "))
      << unwritable.error().text();

  // However each of these ended, the download's own file is gone.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("tavrix-csv-")) << e.path();
  }
}

}  // namespace
}  // namespace tavrix
