/*
 * Runs sign-in, session check and sign-out against a local HTTP server whose handlers record the
 * request and return a prepared answer. The tests look at both ends: what was sent, and which
 * token the client holds and hands to its callback afterwards. The last test checks the date
 * format rule directly, with no server.
 */
#include <mutex>

#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {
namespace {

const char* const kUser =
    R"({"id":"u1","name":"Asha","email":"asha@example.com","role":"owner","organizationId":"org-1"})";

TEST(SignIn, TokenPrecedence) {
  struct Case {
    std::string headerToken, bodyToken, heldBefore;
    std::string want;
    std::vector<std::string> saved;
  };
  // A header token is stored while the answer is being received, so the body's token then finds
  // one held and is dropped. In the third case "held" blocks "from-body" in the same way, and
  // nothing is saved.
  const Case cases[] = {
      {"from-header", "from-body", "", "from-header", {"from-header"}},
      {"", "from-body", "", "from-body", {"from-body"}},
      {"", "from-body", "held", "held", {}},
      {"", "", "", "", {}},  // signed in, yet no token to carry
  };
  for (const Case& tc : cases) {
    net::TestServer ts;
    std::string sentBody;
    ts.server().Post(
        "/api/auth/sign-in/email", [&](const httplib::Request& req, httplib::Response& res) {
          sentBody = req.body;
          if (!tc.headerToken.empty()) res.set_header("set-auth-token", tc.headerToken);
          res.set_content(fmt::format(R"({{"token":"{}","user":{}}})", tc.bodyToken, kUser),
                          "application/json");
        });
    std::vector<std::string> saved;
    Client c(ts.start(), [&](const std::string& t) { saved.push_back(t); });
    // SetToken does not call the callback, so the earlier token never shows up in saved.
    c.SetToken(tc.heldBefore);
    // The quote in the password checks that the request body is escaped as JSON.
    auto user = c.SignIn("asha@example.com", "pw\"1");
    ASSERT_TRUE(user) << user.error().text();
    EXPECT_EQ(sentBody, R"({"email":"asha@example.com","password":"pw\"1"})");
    EXPECT_EQ(user->OrganizationID, "org-1");
    EXPECT_EQ(user->Email, "asha@example.com");
    EXPECT_EQ(c.Token(), tc.want);
    EXPECT_EQ(saved, tc.saved);
  }
}

TEST(SignIn, RefusalIsAnAPIError) {
  net::TestServer ts;
  ts.server().Post("/api/auth/sign-in/email", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"code":"INVALID_EMAIL_OR_PASSWORD","message":"Invalid email or password"})",
                    "application/json");
  });
  Client c(ts.start());
  auto r = c.SignIn("a@b.c", "wrong");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid email or password");
  EXPECT_EQ(as<APIError>(r.error())->Code, "INVALID_EMAIL_OR_PASSWORD");
  EXPECT_EQ(c.Token(), "");
}

TEST(GetSession, NullAndBadAnswers) {
  net::TestServer ts;
  std::string answer;
  // The handler runs on a server thread while the test changes the answer between calls, so both
  // sides take this lock.
  std::mutex mu;
  ts.server().Get("/api/auth/get-session", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    res.set_content(answer, "application/json");
  });
  Client c(ts.start());
  auto answerWith = [&](std::string s) {
    std::lock_guard lock(mu);
    answer = std::move(s);
  };

  // GetSession trims the body before comparing it with null, so the white space must not turn a
  // missing session into a decoding error.
  answerWith(" \n null\r\n\t");
  auto none = c.GetSession();
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(none->has_value());

  // The expiry has a fraction and a half-hour offset, and both must be accepted.
  answerWith(fmt::format(
      R"({{"session":{{"expiresAt":"2025-01-31T10:00:00.5+05:30","clientType":"desktop"}},"user":{}}})",
      kUser));
  auto some = c.GetSession();
  ASSERT_TRUE(some && some->has_value());
  EXPECT_EQ((*some)->user.OrganizationID, "org-1");
  EXPECT_EQ((*some)->session.ClientType, "desktop");

  // The first three are valid JSON with a wrong date or type, and "nul" is not JSON at all.
  // GetSession passes no decoder to doJSON, so both kinds of failure get its own "decode session"
  // prefix.
  for (std::string bad :
       {R"({"session":{"expiresAt":"tomorrow"}})",
        R"({"session":{"expiresAt":"2025-02-30T10:00:00Z"}})", R"({"user":[]})", "nul"}) {
    answerWith(bad);
    auto r = c.GetSession();
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().text().starts_with("decode session: ")) << r.error().text();
  }
}

// The token is cleared only after the call, so the request still carries "Bearer tok". The empty
// 500 answer has no message, which leaves the status line as the error text.
TEST(SignOut, ClearsTheTokenEvenWhenTheServerFails) {
  net::TestServer ts;
  std::string body;
  std::string auth;
  ts.server().Post("/api/auth/sign-out", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    auth = req.get_header_value("Authorization");
    res.status = 500;
  });
  int saved = 0;
  Client c(ts.start(), [&](const std::string&) { ++saved; });
  c.SetToken("tok");
  auto st = c.SignOut();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "server returned 500 Internal Server Error");
  EXPECT_EQ(body, "{}");
  EXPECT_EQ(auth, "Bearer tok");
  EXPECT_EQ(c.Token(), "");
  EXPECT_EQ(saved, 0) << "clearing is not saved";
}

TEST(RFC3339, Forms) {
  // 2024 is a leap year, so 29 February is valid here, while the same day in 2023 is in the
  // refused list.
  for (const char* ok : {"2024-03-31T18:05:09Z", "2024-02-29T00:00:00.123456789-08:00",
                         "2024-12-31T23:59:59+14:00"}) {
    EXPECT_TRUE(isRFC3339(ok)) << ok;
  }
  // Also refused are hour 24, a missing offset, a point with no digits after it, and an offset
  // without its colon.
  for (const char* bad :
       {"", "2024-03-31", "2024-03-31 18:05:09Z", "2023-02-29T00:00:00Z", "2024-03-31T24:00:00Z",
        "2024-03-31T18:05:09", "2024-03-31T18:05:09.Z", "2024-03-31T18:05:09+0530"}) {
    EXPECT_FALSE(isRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrix::cloudapi
