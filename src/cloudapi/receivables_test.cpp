/*
 * Runs the client against a local HTTP server that records each POST and replies with a canned
 * status and body. A test sets the reply, makes the call, then checks the decoded result or error
 * and, in two of the tests, the recorded requests. The reply stays in force until it is changed,
 * so it must be set before the call it is meant for.
 */
#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {
namespace {

struct IngestRequest {
  std::string target, body, contentType, encoding;
};

class ReceivablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pattern takes a POST to whatever path the client builds, so a wrong path shows up in the
    // target comparison and not as a 404.
    ts_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      seen_.push_back({req.target, req.body, req.get_header_value("Content-Type"),
                       req.get_header_value("Content-Encoding")});
      // Both members are read when the request arrives, which lets one test change the reply
      // between calls without registering a new handler.
      res.status = status_;
      res.set_content(answer_, "application/json");
    });
    client_ = std::make_unique<Client>(ts_.start());
  }
  net::TestServer ts_;
  std::unique_ptr<Client> client_;
  std::vector<IngestRequest> seen_;
  int status_ = 200;
  std::string answer_;
};

TEST_F(ReceivablesTest, UploadsQueryAndDecode) {
  const std::string xml = "<ENVELOPE><LEDGER NAME=\"A\"/></ENVELOPE>";
  auto ctx = Context::background();

  // The reply leaves out emptyBalanceNames on purpose, to tell an absent list from an empty one.
  answer_ =
      R"({"data":{"total":3,"matched":2,"unmapped":1,"unmappedNames":["Z"],"arTotal":"-100.00"}})";
  StringReader l(xml);
  auto ledgers = client_->UploadDebtorLedgers(ctx, "c1", "2024-05-01", "debtors", "", l);
  ASSERT_TRUE(ledgers) << ledgers.error().text();
  EXPECT_EQ(ledgers->Unmapped, 1);
  EXPECT_EQ(*ledgers->UnmappedNames, std::vector<std::string>{"Z"});
  EXPECT_FALSE(ledgers->EmptyBalanceNames) << "absent list stays absent";

  answer_ = R"({"data":{"total":5,"inserted":4,"outstandingTotal":"-90.50","withoutDueDate":1}})";
  StringReader b(xml);
  auto bills = client_->UploadBillsOutstanding(ctx, "c1", "2024-05-01", "run-1", b);
  ASSERT_TRUE(bills) << bills.error().text();
  EXPECT_EQ(bills->OutstandingTotal, "-90.50");

  // A null total and a "0.00" variance sit side by side: the first must decode to no value, the
  // second to a value that happens to be zero.
  answer_ = R"({"data":{"netAr":"-90.50","tallyGroupTotal":null,"variance":"0.00","ok":true}})";
  StringReader g(xml);
  auto rec = client_->UploadDebtorGroups(ctx, "c1", "", "", g);
  ASSERT_TRUE(rec) << rec.error().text();
  EXPECT_FALSE(rec->TallyGroupTotal.has_value());
  EXPECT_EQ(rec->Variance, "0.00");
  EXPECT_TRUE(rec->OK);
  EXPECT_EQ(json(*rec)["tallyGroupTotal"], nullptr);

  ASSERT_EQ(seen_.size(), 3u);
  // The query keys come out in alphabetical order, not in argument order, and the empty argument
  // of the ledger call leaves no key behind.
  EXPECT_EQ(seen_[0].target,
            "/api/dso/ingest/debtor-ledgers?asOfDate=2024-05-01&collection=debtors&companyId=c1");
  EXPECT_EQ(seen_[1].target,
            "/api/dso/ingest/bills-outstanding?asOfDate=2024-05-01&companyId=c1&runId=run-1");
  // With both optional arguments empty, only companyId remains in the query.
  EXPECT_EQ(seen_[2].target, "/api/dso/ingest/debtor-groups?companyId=c1");
  for (const IngestRequest& s : seen_) {
    EXPECT_EQ(s.body, xml) << "sent gzip-compressed and whole";
    EXPECT_EQ(s.contentType, "application/xml");
    EXPECT_EQ(s.encoding, "gzip");
  }
}

TEST_F(ReceivablesTest, UploadFailures) {
  auto ctx = Context::background();
  // The HTTP status is still 200 here, so the failure comes from decoding alone: total is text
  // where an integer is expected.
  answer_ = R"({"data":{"total":"three"}})";
  StringReader a("<x/>");
  auto r = client_->UploadDebtorLedgers(ctx, "c1", "2024-05-01", "all", "", a);
  ASSERT_FALSE(r);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the decoder's own wording open.
  EXPECT_EQ(r.error().text().rfind("decode receivables response: ", 0), 0u) << r.error().text();

  status_ = 422;
  answer_ = R"({"error":"Unparseable XML","code":"BAD_XML"})";
  StringReader b("<x/>");
  auto r2 = client_->UploadBillsOutstanding(ctx, "c1", "2024-05-01", "", b);
  ASSERT_FALSE(r2);
  // The error carries the APIError as a payload, which is how a caller gets at the code; the text
  // holds the message alone.
  ASSERT_NE(as<APIError>(r2.error()), nullptr);
  EXPECT_EQ(as<APIError>(r2.error())->Code, "BAD_XML");
  EXPECT_EQ(r2.error().text(), "Unparseable XML");
}

TEST_F(ReceivablesTest, RunReportTruncatesAndOmitsEmpty) {
  answer_ = "{}";
  ReceivablesRunReport rep;
  rep.CompanyID = "c1";
  rep.RunID = "run-1";
  rep.Phase = "finish";
  rep.Outcome = "failed";
  std::string detail;
  // 4001 characters make 8002 bytes. The limit of 4000 characters keeps 8000 bytes, while a byte
  // limit of 4000 would keep just 2000 characters.
  for (int i = 0; i < 4001; i++) detail += "é";  // two bytes each
  rep.Detail = detail;
  // Of 25 steps the last 20 are sent, so s1 to s5 are dropped and index 0 of the sent list is s6.
  for (int i = 1; i <= 25; i++) rep.Steps.push_back({.Step = "s" + std::to_string(i)});
  // One character over the limit of 2000 for a step's error.
  rep.Steps.back().Error = std::string(2001, 'e');
  rep.Steps.back().ExportBytes = 1234;
  rep.Steps.back().HTTPStatus = 500;
  rep.Steps.back().Retried = true;

  ASSERT_TRUE(client_->ReportReceivablesRun(Context::background(), rep));
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].target, "/api/dso/ingest/run-report");
  EXPECT_EQ(seen_[0].contentType, "application/json");
  EXPECT_EQ(seen_[0].encoding, "") << "not compressed";
  auto j = parseJSON(seen_[0].body);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["detail"].get<std::string>(), detail.substr(0, 8000))
      << "4000 characters, not bytes";
  ASSERT_EQ((*j)["steps"].size(), 20u);
  EXPECT_EQ((*j)["steps"][0]["step"], "s6");
  EXPECT_EQ(marshalJSON((*j)["steps"][1]), R"({"step":"s7"})") << "a zero step is its name alone";
  // The keys follow the order in fields(), not the order of assignment above: error was set first
  // and is written last. The zero durations and the false timedOut are missing.
  EXPECT_EQ(marshalJSON((*j)["steps"][19]),
            R"({"step":"s25","exportBytes":1234,"httpStatus":500,"retried":true,"error":")" +
                std::string(2000, 'e') + R"("})");
  EXPECT_EQ(rep.Steps.size(), 25u) << "the caller's report is left alone";

  // Key order and omission of the top level.
  ReceivablesRunReport start{.CompanyID = "c1",
                             .RunID = "",
                             .Phase = "start",
                             .AgentVersion = "v0.8.7",
                             .WindowFrom = "1990-01-01"};
  EXPECT_EQ(
      marshalJSON(json(start)),
      R"({"companyId":"c1","runId":"","phase":"start","agentVersion":"v0.8.7","windowFrom":"1990-01-01"})");

  // This error body names its text "message" and has no code, unlike the "error" key in the upload
  // test; both end up as the error's text.
  status_ = 400;
  answer_ = R"({"message":"bad phase"})";
  auto st = client_->ReportReceivablesRun(Context::background(), start);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "bad phase");
}

}  // namespace
}  // namespace tavrix::cloudapi
