/*
 * Runs Client::Handshake against a local HTTP server and checks the status, product, company and
 * detail it reports. FakeTally answers GET with a greeting and POST with a company text; a test
 * may replace either text, then asks for a client aimed at the server's port. The greeting decides
 * whether the peer counts as Tally and gives the product, and the POST answer gives the company.
 * Later tests cover oversized answers, a closed port, a bad host name, cancellation and a silent
 * server, and the last one checks isTimeout on its own.
 */
#include "tally/client.h"

#include <gtest/gtest.h>

#include "net/test_server.h"

namespace tavrix::tally {
namespace {

// Builds UTF-16 text from ASCII: a byte order mark, then two bytes per character. "A" becomes FF
// FE 41 00 when le is true and FE FF 00 41 when it is false.
std::string wideText(std::string_view ascii, bool le) {
  std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
  // The braces select the initializer-list constructor, so both bytes are stored, the zero one
  // included. With parentheses the first argument would be a repeat count.
  for (char c : ascii) out += le ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

// A fake Tally answering the greeting and the company request with texts.
struct FakeTally {
  net::TestServer ts;
  // The handlers read the two texts when a request arrives, so a test can replace them after
  // construction, as long as it does so before the handshake.
  std::string greeting = "<RESPONSE>TallyPrime Server is Running</RESPONSE>";
  std::string company =
      "<ENVELOPE><BODY><DATA><RESULT TYPE=\"String\">Demo</RESULT></DATA></BODY></ENVELOPE>";
  // Filled by the POST handler before it answers, so a test can read them once the handshake has
  // returned.
  std::string seenBody, seenType;
  // The handlers keep a pointer to this object, so it must stay at the same address while the
  // server runs. They are registered before start().
  FakeTally() {
    ts.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(greeting, "text/xml");
    });
    ts.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      seenBody = req.body;
      seenType = req.get_header_value("Content-Type");
      res.set_content(company, "text/xml");
    });
    ts.start();
  }
  Client client() const { return New("127.0.0.1", ts.port()); }
};

TEST(Handshake, ConnectedSendsTheCurrentCompanyEnvelope) {
  FakeTally t;
  HandshakeResult r = t.client().Handshake(Context::background());
  EXPECT_EQ(r.status, StatusConnected);
  EXPECT_EQ(r.product, "TallyPrime");
  EXPECT_EQ(r.company, "Demo");
  EXPECT_EQ(r.detail, "");
  EXPECT_EQ(t.seenType, "text/xml;charset=utf-8");
  EXPECT_EQ(
      t.seenBody,
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Function</"
      "TYPE>"
      "<ID>$$CurrentCompany</ID></HEADER><BODY><DESC><FUNCPARAMLIST/></DESC></BODY></ENVELOPE>");
  EXPECT_EQ(t.seenBody.size(), 181U);
  // The comparison is on exact text, so key order counts, and the empty version and detail must
  // still appear as keys.
  json j = r;
  EXPECT_EQ(
      marshalJSON(j),
      R"({"status":"connected","product":"TallyPrime","version":"","company":"Demo","detail":""})");
}

// The product is what stands before the "Server is Running" phrase, which matches in different
// letter cases. With nothing before it the product falls back to "Tally", and without the phrase
// the handshake ends as unreachable.
TEST(Handshake, Greetings) {
  struct Case {
    std::string greeting, status, product;
  };
  // The edit log row with two spaces has 20 characters before " Server". Removing the 9 of " Edit
  // Log" leaves 11, which is "TallyPrime" and one space, so the result is not trimmed again.
  const Case cases[] = {
      {"<RESPONSE>TallyPrime Server is Running</RESPONSE>", StatusConnected, "TallyPrime"},
      {"<RESPONSE>Server is Running</RESPONSE>", StatusConnected, "Tally"},
      {"Tally.ERP 9 SERVER IS RUNNING", StatusConnected, "Tally.ERP 9"},
      {"<R> TallyPrime Edit Log Server is Running </R>", StatusConnected, "TallyPrime"},
      {"TallyPrime  Edit Log Server is Running", StatusConnected,
       "TallyPrime "},  // only the 9 characters go
      {"<html><body><h1>It works!</h1></body></html>", StatusUnreachable, ""},
      {"", StatusUnreachable, ""},
  };
  for (const Case& c : cases) {
    FakeTally t;
    t.greeting = c.greeting;
    Client client = t.client();
    HandshakeResult r = client.Handshake(Context::background());
    EXPECT_EQ(r.status, c.status) << c.greeting;
    // The company text stays at its default "Demo", so an accepted greeting is enough to end as
    // connected.
    if (c.status == StatusConnected) {
      EXPECT_EQ(r.product, c.product) << c.greeting;
      continue;
    }
    EXPECT_EQ(r.product, "");
    EXPECT_EQ(r.detail, client.baseURL() + " responded, but it doesn't look like a Tally server");
  }
}

// The greeting stays valid here, so the product is known even when no company can be read. A
// missing company is reported with its own status and a hint for the user, not as a connection
// failure.
TEST(Handshake, CompanyAnswers) {
  const std::string noCompany = "Open a company in Tally to start syncing";
  struct Case {
    const char* name;
    std::string answer, status, company;
  };
  // The malformed row has an unquoted attribute and unclosed elements, yet its plain RESULT tag
  // still yields the name. A LINEERROR outweighs a RESULT beside it, so "Demo" is dropped in that
  // row.
  const Case cases[] = {
      {"escaped name", "<E><RESULT>Sharma &amp; Sons</RESULT></E>", StatusConnected,
       "Sharma & Sons"},
      {"utf-16 le", wideText("<E><RESULT>Wide Co</RESULT></E>", true), StatusConnected, "Wide Co"},
      {"utf-16 be", wideText("<E><RESULT>Wide Co</RESULT></E>", false), StatusConnected, "Wide Co"},
      {"malformed, exact tag", "<E><X y=1><RESULT>Raw</RESULT>", StatusConnected, "Raw"},
      {"empty result", "<E><RESULT TYPE=\"String\"></RESULT></E>", StatusNoCompany, ""},
      {"line error beside a result",
       "<E><RESULT>Demo</RESULT><LINEERROR>Could not find</LINEERROR></E>", StatusNoCompany, ""},
      {"not xml", "Unknown Request, cannot be processed", StatusNoCompany, ""},
  };
  for (const Case& c : cases) {
    FakeTally t;
    t.company = c.answer;
    HandshakeResult r = t.client().Handshake(Context::background());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.company, c.company) << c.name;
    EXPECT_EQ(r.product, "TallyPrime") << c.name;
    EXPECT_EQ(r.detail, c.status == StatusNoCompany ? noCompany : "") << c.name;
  }
}

// Two kinds of refusal are told apart: an answer that relies on declared entities counts as having
// no company, while one that is too long, or holds too long a name, counts as unreachable.
TEST(Handshake, AnswersThatExpandOrOverflowAreRefused) {
  std::string laughs = "<!DOCTYPE E [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
  // Six levels, b to g, each repeat the level before ten times. From the 16 letters of a,
  // expanding g would give 16 x 10^6, or 16,000,000 characters, out of a document of well under a
  // kilobyte.
  for (char e = 'b'; e <= 'g'; ++e) {
    std::string prev(1, static_cast<char>(e - 1));
    laughs += "<!ENTITY " + std::string(1, e) + " \"";
    for (int i = 0; i < 10; ++i) laughs += "&" + prev + ";";
    laughs += "\">";
  }
  laughs += "]><E><RESULT>&g;</RESULT></E>";
  const std::string name1024(1024, 'N');
  // The one-word internal entity shows that size is not what decides the entity rows. In the
  // padded row the name is complete near the start, but the answer as a whole is too long and is
  // still refused. Names are accepted up to 1024 characters, and 1025 is one too many.
  struct Case {
    const char* name;
    std::string answer, status, company;
  } cases[] = {
      {"entity expansion", laughs, StatusNoCompany, ""},
      {"internal entity", "<!DOCTYPE E [<!ENTITY n \"Fake\">]><E><RESULT>&n;</RESULT></E>",
       StatusNoCompany, ""},
      {"cut at the cap", "<E><RESULT>" + std::string(70000, 'x'), StatusUnreachable, ""},
      {"padded past the cap", "<E><RESULT>Demo</RESULT>" + std::string(70000, ' ') + "</E>",
       StatusUnreachable, ""},
      {"name too long", "<E><RESULT>" + std::string(1025, 'N') + "</RESULT></E>", StatusUnreachable,
       ""},
      {"longest name", "<E><RESULT>" + name1024 + "</RESULT></E>", StatusConnected, name1024},
  };
  for (const Case& c : cases) {
    FakeTally t;
    t.company = c.answer;
    HandshakeResult r = t.client().Handshake(Context::background());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.company, c.company) << c.name;
    // The product comes from the greeting, so it is kept even when the later company answer makes
    // the status unreachable.
    EXPECT_EQ(r.product, "TallyPrime") << c.name;
  }
}

TEST(Handshake, TransportFailures) {
  int port;
  {
    // The inner scope destroys this server, which leaves a port number that was just in use and
    // now has no listener.
    net::TestServer gone;
    gone.start();
    port = gone.port();
  }
  Client refused = New("127.0.0.1", port);
  HandshakeResult r = refused.Handshake(Context::background());
  EXPECT_EQ(r.status, StatusUnreachable);
  EXPECT_EQ(r.detail, "Nothing is listening at http://127.0.0.1:" + std::to_string(port));

  // The space makes the URL unparsable, so the detail carries the parse error instead of saying
  // that nothing is listening.
  Client spaced = New("bad host", 9000);
  HandshakeResult bad = spaced.Handshake(Context::background());
  EXPECT_EQ(bad.status, StatusUnreachable);
  EXPECT_TRUE(bad.detail.starts_with("parse \"http://bad host:9000/\": ")) << bad.detail;

  // A cancelled request is not a time-out.
  auto [ctx, cancel] = withCancel(Context::background());
  cancel();
  FakeTally t;
  HandshakeResult cancelled = t.client().Handshake(ctx);
  EXPECT_EQ(cancelled.status, StatusUnreachable);
  // A server does run at this address. The cancelled request still gets the general connection
  // text, which shows that cancellation is not worded as a time-out.
  EXPECT_EQ(cancelled.detail, "Nothing is listening at " + t.client().baseURL());
}

TEST(Handshake, ASilentTallyTimesOutInTheProbe) {
  net::TestServer ts;
  std::atomic<bool> release{false};
  // Holds the greeting back for up to 1000 x 10 ms, about 10 seconds. The probe has to give up
  // sooner, or the late text would arrive and change the detail.
  ts.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 1000 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("late", "text/plain");
  });
  ts.start();
  Client c = New("127.0.0.1", ts.port());
  HandshakeResult r = c.Handshake(Context::background());
  // Lets the handler leave its loop at once, so shutting the server down does not have to sit out
  // the 10 seconds.
  release = true;
  EXPECT_EQ(r.status, StatusUnreachable);
  EXPECT_EQ(r.detail, "Timed out waiting for " + c.baseURL() +
                          " \u2014 is Tally running and not showing a dialog?");
}

// What counts is the identity of the error or of a cause inside it: a wrapped DeadlineExceeded and
// a net::ErrTimeout cause both qualify, and Cancelled does not.
TEST(IsTimeout, Classification) {
  EXPECT_TRUE(isTimeout(DeadlineExceeded));
  EXPECT_TRUE(isTimeout(wrap("Post \"x\"", DeadlineExceeded)));
  EXPECT_TRUE(isTimeout(Error::withCause("Post \"x\": operation timed out", net::ErrTimeout)));
  EXPECT_FALSE(isTimeout(Cancelled));
  EXPECT_FALSE(isTimeout(Error::make("connection refused")));
  EXPECT_FALSE(isTimeout(Error::make("timeout")));  // the text alone does not count
}

}  // namespace
}  // namespace tavrix::tally
