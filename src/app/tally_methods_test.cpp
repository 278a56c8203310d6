/*
 * Runs the app's Tally address methods against a simulated Tally, with a configuration folder of
 * its own for each test. The log is captured because it shows which handshakes changed the status:
 * a handshake that repeats the last status leaves no line. The tests cover saving an address,
 * refusing a bad one and logging under concurrent calls.
 */
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "applog/log.h"
#include "base/env.h"
#include "sim/tally/server.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

class TallyMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("tally-methods-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    unsetEnv("TAVRIX_SERVER_URL");
    // The sink may be called from several threads at once, hence the lock around the append.
    applog::setOutput([this](std::span<const char> p) {
      std::lock_guard lock(logMu_);
      logs_.append(p.begin(), p.end());
      return true;
    });
    sim_ = std::make_unique<sim::TallySim>(sim::CompanyOptions{.perDay = 1});
    // The simulator must be listening before a test asks for its port.
    ASSERT_FALSE(sim_->start().empty());
    app_ = std::make_unique<App>(
        App::Options{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()});
    app_->startup(nullptr);
  }
  void TearDown() override {
    app_.reset();  // its database closed: Windows deletes no open file
    // The sink above captures this fixture, so it is replaced before the fixture is destroyed.
    applog::setOutput(applog::stderrSink());
    fs::remove_all(dir_);
  }
  // The "tally: " log lines so far.
  std::vector<std::string> tallyLines() {
    std::lock_guard lock(logMu_);
    std::vector<std::string> out;
    // Each pass resumes at the newline that ended the last match. If a final line has no newline,
    // the rest of the text is taken and the search ends.
    for (size_t at = 0; (at = logs_.find("tally: ", at)) != std::string::npos;) {
      size_t end = logs_.find('\n', at);
      out.push_back(logs_.substr(at, end - at));
      at = end;
    }
    return out;
  }

  fs::path dir_;
  std::mutex logMu_;
  // Guarded by logMu_.
  std::string logs_;
  std::unique_ptr<sim::TallySim> sim_;
  std::unique_ptr<App> app_;
};

TEST_F(TallyMethodsTest, SetTallyConfigSavesTheNormalisedAddressThenShakesHands) {
  EXPECT_EQ(marshalJSON(json(app_->GetTallyConfig())), R"({"host":"localhost","port":9000})");
  // The spaces, the upper-case scheme and the path are all dropped, which leaves 127.0.0.1.
  auto r = app_->SetTallyConfig("  HTTP://127.0.0.1/tally ", sim_->port());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->status, tally::StatusConnected) << r->detail;
  EXPECT_EQ(r->company, "Demo Traders Pvt Ltd");
  TallyConfig saved = app_->GetTallyConfig();
  EXPECT_EQ(saved.host, "127.0.0.1");
  EXPECT_EQ(saved.port, sim_->port());
  // A second app on the same folder proves that the port reached the disk and not just the first
  // app's memory.
  App reloaded(App::Options{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()});
  reloaded.startup(nullptr);
  EXPECT_EQ(reloaded.GetTallyConfig().port, sim_->port());
  // Exactly one line: the second app's start logs no handshake. The brackets are empty because a
  // connected result has no detail.
  EXPECT_EQ(tallyLines(), std::vector<std::string>{"tally: connected at 127.0.0.1:" +
                                                   std::to_string(sim_->port()) + " ()"});
}

TEST_F(TallyMethodsTest, RefusedInputAndFailedSavesChangeNothingAndShakeNoHands) {
  struct Case {
    std::string host;
    int port;
    std::string err;
  };
  // The ports 0 and 65536 lie just outside each end of the allowed range.
  const Case cases[] = {
      {"  ", 9000, "enter a host name or IP address"},
      {"tally:9000", 9000, "enter the port in the port field, not in the host"},
      {"tally", 0, "port must be between 1 and 65535"},
      {"tally", 65536, "port must be between 1 and 65535"},
  };
  for (const Case& c : cases) {
    auto r = app_->SetTallyConfig(c.host, c.port);
    ASSERT_FALSE(r.has_value()) << c.host;
    EXPECT_EQ(r.error().text(), c.err);
  }
  // A save that cannot be written: a folder where its temporary file goes
  // (the whole folder cannot go while the database in it is open on Windows).
  fs::create_directories(dir_ / "cfg" / "config.json.tmp");
  auto r = app_->SetTallyConfig("127.0.0.1", sim_->port());
  ASSERT_FALSE(r.has_value());
  TallyConfig kept = app_->GetTallyConfig();
  EXPECT_EQ(kept.host, "localhost");
  EXPECT_EQ(kept.port, 9000);
  // A first handshake would have changed the status and left a line, so an empty log shows that
  // none took place.
  EXPECT_TRUE(tallyLines().empty());
}

TEST_F(TallyMethodsTest, EachChangeOfStatusIsLoggedOnce) {
  ASSERT_TRUE(app_->SetTallyConfig("127.0.0.1", sim_->port()));
  // Handshakes started together run one after the other.
  std::vector<std::jthread> callers;
  // Sized before the threads start and never resized, so the reference each thread holds stays
  // valid.
  std::vector<tally::HandshakeResult> results(4);
  callers.reserve(results.size());
  for (auto& result : results) {
    callers.emplace_back([this, &result] { result = app_->CheckTallyConnection(); });
  }
  // Destroying a jthread joins it, so all four results are written before they are read.
  callers.clear();
  for (const auto& r : results) EXPECT_EQ(r.status, tally::StatusConnected);

  sim_->setFaults({.modes = {"no_company"}});
  EXPECT_EQ(app_->CheckTallyConnection().status, tally::StatusNoCompany);
  // The same status a second time must add no line.
  EXPECT_EQ(app_->CheckTallyConnection().status, tally::StatusNoCompany);
  sim_->stop();
  tally::HandshakeResult gone = app_->CheckTallyConnection();
  EXPECT_EQ(gone.status, tally::StatusUnreachable);

  std::string at = "127.0.0.1:" + std::to_string(sim_->port());
  // Eight handshakes in all, one from saving, four at once and three in turn, but only three
  // changes of status and so three lines.
  EXPECT_EQ(tallyLines(),
            (std::vector<std::string>{
                "tally: connected at " + at + " ()",
                "tally: no_company at " + at + " (Open a company in Tally to start syncing)",
                "tally: unreachable at " + at + " (" + gone.detail + ")",
            }));
}

}  // namespace
}  // namespace tavrix
