// The receivables endpoints of cloud-sim driven through the agent's client.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "sim/cloud/cloud_sim.h"

namespace tavrix::cloudsim {
namespace {

using cloudapi::APIError;

// Builds a Tally collection response. The first pair's value also becomes the NAME attribute, so
// NAME must come first and an object needs at least one pair. Values go in unescaped, so callers
// write XML entities themselves.
std::string collection(const std::string& element,
                       const std::vector<std::vector<std::pair<std::string, std::string>>>& objs) {
  std::string x =
      "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC></"
      "DESC><DATA><COLLECTION>";
  for (const auto& o : objs) {
    x += fmt::format("<{} NAME=\"{}\">", element, o[0].second);
    for (const auto& [k, v] : o) x += fmt::format("<{0}>{1}</{0}>", k, v);
    x += fmt::format("</{}>", element);
  }
  return x + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Starts a fresh simulator for each test and reaches it over HTTP. client_ is declared after sim_,
// so it is destroyed first, while the server object still exists.
class ReceivablesSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o;
    o.demoPassword = "s3cret-Demo!";
    auto s = CloudSim::create(o);
    ASSERT_TRUE(s);
    sim_ = std::move(*s);
    url_ = *sim_->start();
    client_ = std::make_unique<cloudapi::Client>(url_);
    // Creating a company needs a session, so the sign-in comes first.
    ASSERT_TRUE(client_->SignIn(sim_->demoEmail(), sim_->demoPassword()));
    company_ = client_->CreateCompany("Demo Traders")->ID;
  }
  std::unique_ptr<CloudSim> sim_;
  std::string url_;
  std::unique_ptr<cloudapi::Client> client_;
  std::string company_;
};

// Walks through a run in its order: groups, ledgers, bills, groups again. Later expectations rest
// on what earlier uploads stored, so the steps cannot be reordered.
TEST_F(ReceivablesSimTest, TotalsAndReconciliation) {
  auto ctx = Context::background();
  // This upload tells the service that Retail Debtors lies under Sundry Debtors; without it Shop
  // would be skipped below.
  StringReader groups0(collection(
      "GROUP",
      {{{"NAME", "Sundry Debtors"}, {"PARENT", "Current Assets"}, {"CLOSINGBALANCE", "-300.00"}},
       {{"NAME", "Retail Debtors"}, {"PARENT", "Sundry Debtors"}, {"CLOSINGBALANCE", "-100.00"}}}));
  auto first = client_->UploadDebtorGroups(ctx, company_, "2024-05-01", "run-1", groups0);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(first->Unverified) << "no ledgers yet";
  EXPECT_FALSE(first->OK);

  // Cash lies outside the debtor groups and is skipped. Idle has no balance and is kept at 0, so
  // the total is 200.00 + 100.00 + 0 = 300.00.
  StringReader all(collection(
      "LEDGER",
      {{{"NAME", "Sharma &amp; Sons"}, {"PARENT", "Sundry Debtors"}, {"CLOSINGBALANCE", "-200.00"}},
       {{"NAME", "Shop"}, {"PARENT", "Retail Debtors"}, {"CLOSINGBALANCE", "-100.00"}},
       {{"NAME", "Idle"}, {"PARENT", "Sundry Debtors"}, {"CLOSINGBALANCE", ""}},
       {{"NAME", "Cash"}, {"PARENT", "Cash-in-Hand"}, {"CLOSINGBALANCE", "-50.00"}}}));
  auto ledgers = client_->UploadDebtorLedgers(ctx, company_, "2024-05-01", "all", "run-1", all);
  ASSERT_TRUE(ledgers) << ledgers.error().text();
  EXPECT_EQ(ledgers->Total, 4);
  EXPECT_EQ(ledgers->SkippedNonDebtor, 1);
  EXPECT_EQ(ledgers->EmptyBalance, 1);
  EXPECT_EQ(*ledgers->EmptyBalanceNames, std::vector<std::string>{"Idle"});
  // Idle is included: an empty balance does not keep a ledger from matching.
  EXPECT_EQ(ledgers->Matched, 3);
  EXPECT_EQ(ledgers->ARTotal, "300.00");

  // One bill of each kind: open with a credit period, advance, open without a due date, and one
  // whose ledger is unknown.
  StringReader bills(collection(
      "BILLS", {{{"NAME", "INV-1"},
                 {"PARENT", "Sharma &amp; Sons"},
                 {"CLOSINGBALANCE", "-250.00"},
                 {"BILLCREDITPERIOD", "30 Days"}},
                {{"NAME", "ADV-1"},
                 {"PARENT", "Sharma &amp; Sons"},
                 {"CLOSINGBALANCE", "50.00"},
                 {"ISADVANCE", "Yes"}},
                {{"NAME", "INV-2"}, {"PARENT", "Shop"}, {"CLOSINGBALANCE", "-100.00"}},
                {{"NAME", "INV-9"}, {"PARENT", "Stranger"}, {"CLOSINGBALANCE", "-1.00"}}}));
  auto b = client_->UploadBillsOutstanding(ctx, company_, "2024-05-01", "run-1", bills);
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->Total, 4);
  EXPECT_EQ(b->Inserted, 3);
  EXPECT_EQ(b->AdvanceCount, 1);
  // These are ADV-1, INV-2 and INV-9; the last is counted although it is not stored.
  EXPECT_EQ(b->WithoutDueDate, 3);
  EXPECT_EQ(*b->UnmatchedLedgers, std::vector<std::string>{"Stranger"});
  // 250.00 + 100.00: the advance of 50.00 is not taken off, and it shows up later as
  // UnallocatedCredit.
  EXPECT_EQ(b->OutstandingTotal, "350.00");

  // Tally's balance now differs from the ledgers by 10.00. Retail Debtors is gone from the groups,
  // yet Shop stays active, because a group upload does not touch ledgers.
  StringReader groups(collection(
      "GROUP",
      {{{"NAME", "Sundry Debtors"}, {"PARENT", "Current Assets"}, {"CLOSINGBALANCE", "-310.00"}}}));
  auto rec = client_->UploadDebtorGroups(ctx, company_, "2024-05-01", "run-1", groups);
  ASSERT_TRUE(rec) << rec.error().text();
  EXPECT_EQ(rec->NetAR, "300.00");
  EXPECT_EQ(rec->TallyGroupTotal, "310.00");
  EXPECT_EQ(rec->Variance, "-10.00");
  EXPECT_EQ(rec->UnallocatedCredit, "50.00");
  // A mismatch is not OK but still counts as verified, unlike the first upload, which had no
  // ledgers to compare.
  EXPECT_FALSE(rec->OK);
  EXPECT_FALSE(rec->Unverified);

  // Without the Sundry Debtors group the total is null and nothing is verified.
  StringReader none(
      collection("GROUP", {{{"NAME", "Other"}, {"PARENT", ""}, {"CLOSINGBALANCE", "1.00"}}}));
  auto unverified = client_->UploadDebtorGroups(ctx, company_, "2024-05-01", "run-1", none);
  ASSERT_TRUE(unverified);
  EXPECT_FALSE(unverified->TallyGroupTotal.has_value());
  EXPECT_FALSE(unverified->Variance.has_value());
  EXPECT_TRUE(unverified->Unverified);

  // A second ledger upload without "Shop" deactivates it.
  StringReader fewer(collection("LEDGER", {{{"NAME", "Sharma &amp; Sons"},
                                            {"PARENT", "Sundry Debtors"},
                                            {"CLOSINGBALANCE", "-200.00"}}}));
  // With "debtors" the ledgers are taken without a look at their groups, which the last upload
  // replaced with Other.
  auto again = client_->UploadDebtorLedgers(ctx, company_, "2024-05-02", "debtors", "run-2", fewer);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Deactivated, 2);  // Shop and Idle

  // Unclosed elements must come back as a bad request, not as an empty upload that would
  // deactivate the remaining ledger.
  StringReader broken("<ENVELOPE><LEDGER>");
  auto bad = client_->UploadDebtorLedgers(ctx, company_, "2024-05-02", "debtors", "", broken);
  ASSERT_FALSE(bad);
  EXPECT_EQ(as<APIError>(bad.error())->Status, 400);
}

// Sends one valid report and two that must be refused: an unknown phase gives 400, a company the
// user does not have gives 404.
TEST_F(ReceivablesSimTest, RunReportsAreStoredForAdmin) {
  cloudapi::ReceivablesRunReport r{.CompanyID = company_,
                                   .RunID = "run-1",
                                   .Phase = "finish",
                                   .Outcome = "failed",
                                   .FailedStep = "bills",
                                   .Steps = {{.Step = "ledgers", .HTTPStatus = 200}}};
  ASSERT_TRUE(client_->ReportReceivablesRun(Context::background(), r));
  r.Phase = "middle";
  auto bad = client_->ReportReceivablesRun(Context::background(), r);
  ASSERT_FALSE(bad);
  EXPECT_EQ(as<APIError>(bad.error())->Status, 400);
  // The phase goes back to a valid value, so that the company is what fails.
  r.Phase = "start";
  r.CompanyID = "cmp_other";
  EXPECT_EQ(as<APIError>(client_->ReportReceivablesRun(Context::background(), r).error())->Status,
            404);

  // Admin paths ask for no session but for a loopback client, so a plain HTTP client without a
  // token will do.
  httplib::Client h(url_);
  auto list = h.Get("/__admin/run-reports?companyId=" + company_);
  ASSERT_TRUE(list);
  auto j = parseJSON(list->body);
  ASSERT_TRUE(j);
  ASSERT_EQ((*j)["data"].size(), 1u);
  EXPECT_EQ((*j)["data"][0]["failedStep"], "bills");
  EXPECT_EQ((*j)["data"][0]["steps"][0]["httpStatus"], 200);
}

}  // namespace
}  // namespace tavrix::cloudsim
