/*
 * Runs the simulated cloud service in the test process and talks to it over HTTP, through the same
 * client library an agent uses and through plain requests to its admin endpoints. The fixture
 * gives each of its tests a fresh directory and database, starts the simulator there and keeps its
 * address in url_. Calling open() again restarts the simulator on the same database, which is how
 * persistence is tested. The tests cover the session life cycle, company data, injected faults and
 * restarts.
 */
#include "sim/cloud/cloud_sim.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "sim/cloud/companies.h"

namespace tavrix::cloudsim {
namespace {

namespace fs = std::filesystem;
using cloudapi::APIError;

class CloudSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. Removing the directory first matters
    // when a crashed run left one of the same name, as the tests expect an empty database.
    dir_ = fs::temp_directory_path() /
           ("cloud-sim-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    open();
  }
  void TearDown() override {
    // The simulator goes first because its database file lies in the directory about to be
    // deleted.
    sim_.reset();
    fs::remove_all(dir_);
  }
  void open(std::string password = "s3cret-Demo!") {
    // Any running simulator is destroyed before a new one is created on the same file. dir_ does
    // not change between calls, so the data carries over, but url_ is set anew and clients made
    // earlier may hold an outdated address.
    sim_.reset();
    Options o;
    o.dbPath = (dir_ / "cloud.db").string();
    o.demoPassword = std::move(password);
    o.orgCreatedAt = "2024-01-15";
    auto s = CloudSim::create(o);
    ASSERT_TRUE(s) << s.error().text();
    sim_ = std::move(*s);
    auto u = sim_->start();
    ASSERT_TRUE(u) << u.error().text();
    url_ = *u;
  }
  // Uses EXPECT because the ASSERT macros only work in functions returning void. A failed sign-in
  // is therefore reported, yet the caller still gets a client, just not a signed-in one.
  std::unique_ptr<cloudapi::Client> signedIn() {
    auto c = std::make_unique<cloudapi::Client>(url_);
    auto u = c->SignIn(sim_->demoEmail(), sim_->demoPassword());
    EXPECT_TRUE(u) << u.error().text();
    return c;
  }
  // The body is ignored for DELETE, and any method other than DELETE or PUT is sent as POST.
  httplib::Result admin(const std::string& method, const std::string& path, const json& body) {
    httplib::Client h(url_);
    std::string b = marshalJSON(body);
    if (method == "DELETE") return h.Delete(path);
    return method == "PUT" ? h.Put(path, b, "application/json")
                           : h.Post(path, b, "application/json");
  }
  // A file that cannot be opened gives an empty string, so a caller may name one that might not
  // exist, such as the database's WAL file.
  static std::string fileBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::unique_ptr<CloudSim> sim_;
  std::string url_;
};

TEST_F(CloudSimTest, SignInSessionAndSignOut) {
  cloudapi::Client c(url_);
  auto wrong = c.SignIn(sim_->demoEmail(), "not it");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "Invalid email or password");
  EXPECT_EQ(as<APIError>(wrong.error())->Status, 401);

  std::vector<std::string> saved;
  // The trailing slash checks that the client copes with a base URL ending in one. The callback
  // records every token the client hands over for saving.
  cloudapi::Client agent(url_ + "/", [&](const std::string& t) { saved.push_back(t); });
  auto user = agent.SignIn("DEMO@tavrix.test", sim_->demoPassword());
  ASSERT_TRUE(user) << user.error().text();
  EXPECT_EQ(user->OrganizationID, kDemoOrgID);
  EXPECT_EQ(user->Role, "owner");
  std::string token = agent.Token();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(saved, std::vector<std::string>{token}) << "the header token is saved once";

  auto session = agent.GetSession();
  ASSERT_TRUE(session && session->has_value());
  EXPECT_EQ((*session)->session.ClientType, "desktop");
  EXPECT_TRUE(cloudapi::isRFC3339((*session)->session.ExpiresAt)) << (*session)->session.ExpiresAt;

  // Neither the password nor the token is stored in a usable form.
  std::string db = fileBytes(dir_ / "cloud.db") + fileBytes(dir_ / "cloud.db-wal");
  // SQLite may hold recent writes in the WAL file before they reach cloud.db, so both files are
  // searched.
  EXPECT_EQ(db.find(sim_->demoPassword()), std::string::npos);
  EXPECT_EQ(db.find(token), std::string::npos);

  ASSERT_TRUE(agent.SignOut());
  // A separate client carries the old token, so the result shows what the server thinks of it and
  // not what the agent object remembers.
  cloudapi::Client stale(url_);
  stale.SetToken(token);
  auto dead = stale.GetSession();
  ASSERT_TRUE(dead) << dead.error().text();
  EXPECT_FALSE(dead->has_value()) << "a signed-out token gets the null session";
  auto refused = stale.ListCompanies();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is(refused.error(), cloudapi::ErrUnauthorized));
}

TEST_F(CloudSimTest, CompaniesAndCoverage) {
  auto c = signedIn();
  auto empty = c->ListCompanies();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto a = c->CreateCompany("Acme Traders");
  ASSERT_TRUE(a) << a.error().text();
  // Differs from the first name only in case and outer spaces, which must still count as the same
  // company.
  auto dup = c->CreateCompany(" ACME traders ");
  ASSERT_FALSE(dup);
  EXPECT_EQ(as<APIError>(dup.error())->Status, 409);
  // Registered in lower case but matched by the capitalised name below, whose company then starts
  // with the historical role.
  sim_->addHistoricalName("acme traders 2023-24");
  auto old = c->CreateCompany("Acme Traders 2023-24");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Role, "historical");
  auto list = c->ListCompanies();
  ASSERT_TRUE(list);
  // Two and not three: the refused duplicate must leave no row behind.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].ID, a->ID) << "creation order";

  auto fresh = c->GetDayBookCoverage(a->ID);
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_FALSE(fresh->SyncState.has_value());
  // The flag was never set for this company, so the client falls back to its default, which is
  // true.
  EXPECT_TRUE(fresh->WantsReceivables());
  EXPECT_EQ(fresh->OrgCreatedAt, "2024-01-15");
  EXPECT_EQ(fresh->OrgName, "Demo Organisation");

  // State set through the admin endpoints shows in the coverage.
  std::string base = "/__admin/companies/" + a->ID;
  // The days are sent newest first on purpose: the check below expects 2024-04-01 at index 0,
  // which holds only if coverage sorts by date.
  ASSERT_EQ(
      admin("PUT", base + "/days",
            {{"days",
              {{{"date", "2024-04-02"}, {"count", 4}}, {{"date", "2024-04-01"}, {"count", 2}}}}})
          ->status,
      200);
  ASSERT_EQ(
      admin("PUT", base + "/sync-state", {{"lastSyncDate", "2024-04-02"}, {"lastAlterId", 77}})
          ->status,
      200);
  ASSERT_EQ(admin("POST", base + "/receivables", {{"value", false}})->status, 200);
  auto rf = admin("POST", base + "/refetch", {{"from", "2024-04-01"}, {"to", "2024-04-30"}});
  ASSERT_EQ(rf->status, 200);
  ASSERT_EQ(admin("POST", base + "/role", {{"role", "historical"}})->status, 200);

  auto cov = c->GetDayBookCoverage(a->ID);
  ASSERT_TRUE(cov) << cov.error().text();
  ASSERT_EQ(cov->Days->size(), 2u);
  EXPECT_EQ((*cov->Days)[0].Date, "2024-04-01");
  EXPECT_EQ((*cov->Days)[1].Count, 4);
  EXPECT_EQ(cov->SyncState->LastAlterID, 77);
  EXPECT_FALSE(cov->WantsReceivables());
  ASSERT_EQ(cov->RefetchRanges->size(), 1u);
  EXPECT_EQ((*cov->RefetchRanges)[0].JobID, parseJSON(rf->body)->at("jobId").get<std::string>());
  EXPECT_EQ((*c->ListCompanies())[0].Role, "historical");

  // A forgotten day leaves the coverage at once.
  ASSERT_EQ(admin("DELETE", base + "/days/2024-04-01", nullptr)->status, 200);
  cov = c->GetDayBookCoverage(a->ID);
  ASSERT_EQ(cov->Days->size(), 1u);
  EXPECT_EQ((*cov->Days)[0].Date, "2024-04-02");

  // Another organisation sees none of it.
  ASSERT_EQ(admin("POST", "/__admin/users",
                  {{"email", "other@example.com"}, {"password", "pw-2"}, {"orgName", "Other Org"}})
                ->status,
            200);
  cloudapi::Client other(url_);
  ASSERT_TRUE(other.SignIn("other@example.com", "pw-2"));
  EXPECT_TRUE(other.ListCompanies()->empty());
  // The id is real, but the answer is the same 404 that an unknown id gets, so it does not reveal
  // that the company exists.
  auto hidden = other.GetDayBookCoverage(a->ID);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(as<APIError>(hidden.error())->Status, 404);
}

TEST_F(CloudSimTest, FaultModes) {
  auto c = signedIn();
  struct Case {
    std::string mode;
    // Receives the result of the one request that meets the fault.
    std::function<void(const Result<std::vector<cloudapi::TallyCompany>>&)> check;
  };
  // Builds a check for one HTTP status. The inner lambda copies want because it outlives this
  // call, and the null test stops it before an error of another type is dereferenced.
  auto status = [](int want) {
    return [want](const Result<std::vector<cloudapi::TallyCompany>>& r) {
      ASSERT_FALSE(r);
      ASSERT_NE(as<APIError>(r.error()), nullptr) << r.error().text();
      EXPECT_EQ(as<APIError>(r.error())->Status, want);
    };
  };
  const Case cases[] = {
      {"401", [](const auto& r) { EXPECT_TRUE(!r && is(r.error(), cloudapi::ErrUnauthorized)); }},
      {"500", status(500)},
      {"503", status(503)},
      {"html502",
       [](const auto& r) { EXPECT_EQ(r.error().text(), "server returned 502 Bad Gateway"); }},
      {"malformed",
       [](const auto& r) { EXPECT_TRUE(!r && r.error().text().starts_with("decode response: ")); }},
      {"slow", [](const auto& r) { EXPECT_TRUE(r.has_value()); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.mode);
    ASSERT_EQ(
        admin("POST", "/__admin/fault", {{"mode", tc.mode}, {"count", 1}, {"delayMs", 50}})->status,
        200);
    // With a count of 1 this call uses up the fault, so the next one must succeed. The checks
    // differ by mode: "slow" still has to give a normal result, while "malformed" has to fail in
    // the decoder.
    tc.check(c->ListCompanies());
    EXPECT_TRUE(c->ListCompanies()) << "a counted fault clears itself";
  }

  // A fault scoped to one path leaves the others alone until cleared.
  sim_->setFault({"503", "/api/org/tally/day-book/"});
  EXPECT_TRUE(c->ListCompanies());
  // No company is called "x", so 503 here shows that the fault answers before the lookup. Once the
  // fault is cleared, the same call gets the ordinary 404.
  EXPECT_EQ(as<APIError>(c->GetDayBookCoverage("x").error())->Status, 503);
  ASSERT_EQ(admin("POST", "/__admin/fault", {{"mode", "none"}})->status, 200);
  EXPECT_EQ(as<APIError>(c->GetDayBookCoverage("x").error())->Status, 404);

  EXPECT_EQ(admin("POST", "/__admin/fault", {{"mode", "teapot"}})->status, 400);

  ASSERT_TRUE(sim_->setUnreachable(true));
  auto down = c->ListCompanies();
  ASSERT_FALSE(down);
  EXPECT_TRUE(is(down.error(), cloudapi::ErrServerUnreachable));
  // The client still holds the old URL, so it can only recover if the simulator listens on the
  // same port again.
  ASSERT_TRUE(sim_->setUnreachable(false));
  EXPECT_TRUE(c->ListCompanies()) << "back on the same port";
}

TEST_F(CloudSimTest, DataOutlivesARestartAndThePasswordIsReset) {
  auto c = signedIn();
  ASSERT_TRUE(c->CreateCompany("Kept Co"));
  std::string token = c->Token();
  // Restarts on the same database with a new demo password. The token issued earlier must still
  // work, while the old password must not.
  open("another-pass");
  cloudapi::Client again(url_);
  again.SetToken(token);
  auto list = again.ListCompanies();
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "Kept Co");
  EXPECT_FALSE(again.SignIn(sim_->demoEmail(), "s3cret-Demo!"));
  EXPECT_TRUE(again.SignIn(sim_->demoEmail(), "another-pass"));
  EXPECT_EQ(again.GetDayBookCoverage((*list)[0].ID)->OrgCreatedAt, "2024-01-15");
}

TEST(CloudSimOptions, GeneratesADemoPassword) {
  auto a = CloudSim::create({});
  auto b = CloudSim::create({});
  ASSERT_TRUE(a && b);
  // Only a lower bound is checked, so the generated length may change without breaking the test.
  EXPECT_GE((*a)->demoPassword().size(), 12u);
  EXPECT_NE((*a)->demoPassword(), (*b)->demoPassword());
}

}  // namespace
}  // namespace tavrix::cloudsim
