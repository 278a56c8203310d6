/*
 * Checks how the company open in Tally is matched to a server company, and how company and
 * coverage records travel over HTTP and through JSON. The matching and decoding cases are tables
 * that call the functions directly; the middle test goes through a client and a local server whose
 * handlers store the request for later comparison.
 */
#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {
namespace {

TEST(MatchServerCompany, Rules) {
  // The order matters: c2 and c3 are the same name once trimmed and case-folded, and the closed
  // one comes first.
  const std::vector<TallyCompany> list = {
      {"c1", "Alpha Traders", ""},  {"c2", "  ÉCOLE Supplies ", "historical"},
      {"c3", "école supplies", ""}, {"c4", "Kelvin Ltd", ""},  // "K" folds with the Kelvin sign
      {"c5", "Beta", "Historical"},                            // only the exact role is closed
  };
  struct Case {
    std::string tallyName;
    std::string wantID;  // empty: no match
    std::string wantErr;
  };
  // "École supplies" meets c2 before c3 and so fails, although c3 would be accepted. The message
  // quotes the server's name with its outer spaces, since trimming is used for the comparison
  // alone.
  const Case cases[] = {
      {"  alpha TRADERS\t", "c1", ""},
      {"École supplies", "",
       "\"  ÉCOLE Supplies \" is a closed prior-year book in Tavrix. Open your current company in "
       "Tally, then sync "
       "again."},
      {"\u212Aelvin ltd", "c4", ""},
      {"beta", "c5", ""},
      {"Gamma", "", ""},
  };
  for (const Case& tc : cases) {
    auto r = matchServerCompany(list, tc.tallyName);
    if (!tc.wantErr.empty()) {
      ASSERT_FALSE(r) << tc.tallyName;
      EXPECT_EQ(r.error().text(), tc.wantErr);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    // No match is a success holding an empty optional, not an error, so "Gamma" passes the
    // assertion above and yields no ID.
    EXPECT_EQ(r->has_value() ? (*r)->ID : "", tc.wantID) << tc.tallyName;
  }
  // An empty company list also counts as no match.
  EXPECT_FALSE(*matchServerCompany({}, "Anything"));
}

TEST(Companies, ListCreateAndCoverage) {
  net::TestServer ts;
  std::string createBody;
  std::string coverageQuery;
  httplib::Params params;
  ts.server().Get("/api/org/tally/companies", [](const httplib::Request&, httplib::Response& res) {
    // The first entry has an unknown key, which is ignored; the second has upper-case keys and no
    // role.
    res.set_content(
        R"({"data":[{"id":"c1","name":"A","role":"historical","extra":1},{"ID":"c2","NAME":"B"}]})",
        "application/json");
  });
  ts.server().Post("/api/org/tally/companies",
                   [&](const httplib::Request& req, httplib::Response& res) {
                     createBody = req.body;
                     // 201 shows that the client accepts a success status other than 200.
                     res.status = 201;
                     res.set_content(R"({"data":{"id":"c9","name":"New Co"}})", "application/json");
                   });
  ts.server().Get(
      "/api/org/tally/day-book/coverage", [&](const httplib::Request& req, httplib::Response& res) {
        coverageQuery = req.target;
        params = req.params;
        res.set_content(R"({"data":{"days":[{"date":"2024-04-01","count":3}],"syncState":null,
      "orgCreatedAt":"2024-01-15","orgName":"Org","refetchRanges":[{"jobId":"r1","from":"2024-04-01","to":"2024-04-30"}]}})",
                        "application/json");
      });
  Client c(ts.start());

  auto list = c.ListCompanies();
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Role, "historical");
  EXPECT_EQ((*list)[1].ID, "c2") << "keys match without regard to case";

  // The trailing space must reach the server: CreateCompany sends the name as given, and trimming
  // happens only when names are matched.
  auto created = c.CreateCompany("New Co ");
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->ID, "c9");
  EXPECT_EQ(createBody, R"({"name":"New Co "})");

  // The ID contains characters with a meaning in a query. Unescaped, "&force=1" would arrive as a
  // second parameter; escaped, the server sees one parameter with the original text.
  auto cov = c.GetDayBookCoverage("a b&force=1");
  ASSERT_TRUE(cov) << cov.error().text();
  EXPECT_EQ(coverageQuery, "/api/org/tally/day-book/coverage?companyId=a+b%26force%3D1");
  EXPECT_EQ(params.size(), 1u);
  EXPECT_EQ(params.find("companyId")->second, "a b&force=1");
  EXPECT_FALSE(cov->SyncState.has_value());
  // The reply has no receivables key, which counts as wanted.
  EXPECT_TRUE(cov->WantsReceivables());
  ASSERT_TRUE(cov->Days.has_value());
  EXPECT_EQ((*cov->Days)[0].Count, 3);
  EXPECT_EQ((*cov->RefetchRanges)[0].JobID, "r1");
  EXPECT_EQ(cov->OrgCreatedAt, "2024-01-15");
}

TEST(Coverage, DecodingAndEncoding) {
  struct Case {
    std::string body;
    bool wants;
    bool hasSyncState;
  };
  // Only an explicit false turns the receivables pass off; a missing key and null both leave it
  // on.
  const Case cases[] = {
      {R"({})", true, false},
      {R"({"receivables":null})", true, false},
      {R"({"receivables":false,"syncState":{"lastSyncDate":"2024-05-01","lastAlterId":912}})",
       false, true},
      {R"({"receivables":true})", true, false},
  };
  for (const Case& tc : cases) {
    DayBookCoverage cov;
    ASSERT_TRUE(fromJSON(*parseJSON(tc.body), cov)) << tc.body;
    EXPECT_EQ(cov.WantsReceivables(), tc.wants) << tc.body;
    EXPECT_EQ(cov.SyncState.has_value(), tc.hasSyncState) << tc.body;
  }
  // A default record still writes each key: absent optionals as null, plain strings as "".
  DayBookCoverage empty;
  EXPECT_EQ(
      marshalJSON(json(empty)),
      R"({"days":null,"syncState":null,"orgCreatedAt":"","orgName":"","refetchRanges":null,"receivables":null})")
      << "lists the server left out reach the page as null";

  // Text is not converted to a bool. The message names the record and the key, which is why the
  // decoders pass the record's name to readRecord.
  DayBookCoverage bad;
  auto st = fromJSON(*parseJSON(R"({"receivables":"yes"})"), bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "json: cannot unmarshal string into field DayBookCoverage.receivables of type bool");
}

}  // namespace
}  // namespace tavrix::cloudapi
