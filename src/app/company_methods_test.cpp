// ResolveCompany against both simulators: the company open in tally-sim is
// linked to a company of the signed-in organisation in cloud-sim.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "applog/log.h"
#include "base/env.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/cloud/companies.h"
#include "sim/tally/server.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// Follows the quoted company name in the refusal of a closed book.
const char* const kClosedTail =
    " is a closed prior-year book in Tavrix. Open your current company in Tally, then sync again.";

// Gives each test its own folder, a cloud simulator, an App bound to it and a Tally simulator with
// one open company. Tests then call signInToOrgWith to choose what the server already holds, and
// openInTally to change the company on the Tally side.
class CompanyMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("company-methods-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    applog::setOutput([](std::span<const char>) { return true; });
    auto c = cloudsim::CloudSim::create({});
    ASSERT_TRUE(c) << c.error().text();
    cloud_ = std::move(*c);
    auto url = cloud_->start();
    ASSERT_TRUE(url);
    // The App picks up the server's address while it is built and started, so the variable is set
    // just for that and does not leak into later tests.
    setEnv("TAVRIX_SERVER_URL", *url);
    app_ = std::make_unique<App>(
        App::Options{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()});
    app_->startup(nullptr);
    unsetEnv("TAVRIX_SERVER_URL");
    // Needs app_, since it points the App's Tally settings at the new simulator's port.
    openInTally("Demo Traders Pvt Ltd");
  }
  void TearDown() override {
    // The App goes first, while the simulators it talks to are still running.
    app_.reset();
    tally_.reset();
    cloud_.reset();
    applog::setOutput(applog::stderrSink());
    fs::remove_all(dir_);
  }
  void openInTally(const std::string& name) {
    tally_.reset();
    tally_ = std::make_unique<sim::TallySim>(sim::CompanyOptions{.perDay = 1, .name = name});
    ASSERT_FALSE(tally_->start().empty());
    auto hs = app_->SetTallyConfig("127.0.0.1", tally_->port());
    ASSERT_TRUE(hs && hs->status == tally::StatusConnected)
        << (hs ? hs->detail : hs.error().text());
  }
  // Signs the app in as the only user of a new organisation holding these
  // companies, in this order.
  void signInToOrgWith(const std::vector<cloudsim::CompanyRow>& companies) {
    // The counter keeps names and logins unique: the first call makes "Org 1", the next "Org 2". A
    // fresh organisation also means that companies from an earlier case cannot match.
    auto org =
        cloudsim::putOrg(cloud_->store(), {"", "Org " + std::to_string(++orgs_), "2024-01-01"});
    ASSERT_TRUE(org);
    std::string email = "user" + std::to_string(orgs_) + "@example.com";
    ASSERT_TRUE(cloudsim::putUser(cloud_->store(), email, "pw", "U", "owner", org->id));
    for (const auto& c : companies)
      ASSERT_TRUE(cloudsim::createCompany(cloud_->store(), org->id, c.name, c.role));
    auto in = app_->Login(email, "pw");
    ASSERT_TRUE(in) << in.error().text();
  }

  fs::path dir_;
  std::unique_ptr<cloudsim::CloudSim> cloud_;
  std::unique_ptr<sim::TallySim> tally_;
  std::unique_ptr<App> app_;
  int orgs_ = 0;
};

TEST_F(CompanyMethodsTest, CreatesOnceThenFindsIt) {
  signInToOrgWith({});
  auto first = app_->ResolveCompany();
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(first->Created);
  EXPECT_EQ(first->CompanyName, "Demo Traders Pvt Ltd");
  auto again = app_->ResolveCompany();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(again->Created);
  EXPECT_EQ(again->CompanyID, first->CompanyID);
  // Compares the whole text, so key names and their order are fixed as well.
  EXPECT_EQ(marshalJSON(json(*again)),
            R"({"companyId":")" + first->CompanyID +
                R"(","companyName":"Demo Traders Pvt Ltd","created":false})");

  auto listed = app_->ListServerCompanies();
  ASSERT_TRUE(listed);
  // Still one company after two calls, so the second found the first's.
  ASSERT_EQ(listed->size(), 1u);
  auto cov = app_->GetDayBookCoverage(first->CompanyID);
  ASSERT_TRUE(cov) << cov.error().text();
  EXPECT_EQ(cov->OrgName, "Org 1");
}

TEST_F(CompanyMethodsTest, MatchingRules) {
  struct Case {
    std::string tallyName;
    std::vector<cloudsim::CompanyRow> server;
    std::string wantName;  // the server company chosen, or
    std::string wantErr;   // the refusal
  };
  // Names match regardless of case and outer spaces, beyond ASCII too. The last two cases show
  // that the first match in the server's order decides: a closed book listed first is refused
  // although an exact, open one follows, and with the order reversed the open one is chosen.
  const Case cases[] = {
      {"Demo Traders Pvt Ltd",
       {{"", "", "Other Co", ""}, {"", "", "  demo TRADERS pvt ltd ", ""}},
       "  demo TRADERS pvt ltd ",
       ""},
      {"Ωmega Café", {{"", "", "ωMEGA CAFÉ", ""}}, "ωMEGA CAFÉ", ""},
      {"Demo Traders Pvt Ltd",
       {{"", "", "DEMO TRADERS PVT LTD", "historical"}, {"", "", "Demo Traders Pvt Ltd", ""}},
       "",
       "\"DEMO TRADERS PVT LTD\"" + std::string(kClosedTail)},
      {"Demo Traders Pvt Ltd",
       {{"", "", "Demo Traders Pvt Ltd", ""}, {"", "", "demo traders pvt ltd", "historical"}},
       "Demo Traders Pvt Ltd",
       ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.tallyName + " / case " + std::to_string(&tc - cases));
    openInTally(tc.tallyName);
    signInToOrgWith(tc.server);
    auto r = app_->ResolveCompany();
    if (!tc.wantErr.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), tc.wantErr);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(r->Created);
    // The name returned is the server's spelling, not Tally's.
    EXPECT_EQ(r->CompanyName, tc.wantName);
    EXPECT_EQ(app_->ListServerCompanies()->size(), tc.server.size()) << "nothing created";
  }
}

TEST_F(CompanyMethodsTest, RefusalsAndFailures) {
  signInToOrgWith({});
  // The service files the new company as a closed book.
  cloud_->addHistoricalName("demo traders pvt ltd");
  // The organisation is empty, so nothing matches and the company is created; the refusal comes
  // from the role in the server's reply.
  auto closed = app_->ResolveCompany();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "\"Demo Traders Pvt Ltd\"" + std::string(kClosedTail));

  // Tally still answers here, so the failure comes from listing the companies, the first call to
  // the server.
  cloud_->setFault({"503"});
  auto down = app_->ResolveCompany();
  ASSERT_FALSE(down);
  EXPECT_EQ(as<cloudapi::APIError>(down.error())->Status, 503)
      << "server errors pass through unchanged";
  cloud_->clearFault();

  sim::Faults noCompany;
  noCompany.modes = {"no_company"};
  // The simulator keeps running but has no company open. Tally is checked before the server is
  // asked, and a stopped simulator below gives the same message.
  tally_->setFaults(noCompany);
  auto none = app_->ResolveCompany();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Tally isn't connected or no company is open");
  tally_->stop();
  EXPECT_EQ(app_->ResolveCompany().error().text(), "Tally isn't connected or no company is open");
}

}  // namespace
}  // namespace tavrix
