/*
 * Drives the export calls against a local server whose answer, status and delays are fields of the
 * fixture. The handlers run on the server's threads and read those fields at request time, so a
 * test sets them before it calls the client. The tests follow an export from the returned stream
 * back through refusals in its head, HTTP errors, time-outs and cancellation. TearDown releases
 * waiting handlers before it stops the server.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "applog/log.h"
#include "net/test_server.h"
#include "tally/client.h"

namespace tavrix::tally {
namespace {

using namespace std::chrono;

constexpr Date kFrom{year{2024}, April, day{1}};
constexpr Date kTo{year{2024}, April, day{30}};

// Puts the little-endian mark FF FE first, then a zero byte after each character, so the text
// takes twice its length plus 2 bytes.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// A fake Tally whose export answer, status and timing each test sets.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      posts_++;
      lastBody_ = req.body;
      // Hanging here, before anything is set on the response, keeps the client waiting for the
      // status line.
      if (hangPost_) waitRelease();
      res.status = status_;
      // Unlike hangPost_, this lets the status and the first 10 bytes out and then stalls, so the
      // delay falls in the body.
      if (stallBody_) {
        res.set_chunked_content_provider("text/xml",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                           if (offset > 0)
                                             waitRelease();  // the rest never comes in time
                                           sink.write("<ENVELOPE>", 10);
                                           // True at offset 0 asks for another call. That call
                                           // comes with offset 10, waits for the release and
                                           // returns false, which ends the transfer.
                                           return offset == 0;
                                         });
        return;
      }
      res.set_content(answer_, "text/xml");
    });
    ts_.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
      probes_++;
      if (hangGet_) waitRelease();
      res.set_content("<RESPONSE>TallyPrime Server is Running</RESPONSE>", "text/xml");
    });
    ts_.start();
    // Log output is collected in the fixture, under a lock because lines may be written and read
    // on different threads.
    applog::setOutput([this](std::span<const char> p) {
      std::lock_guard lock(logMu_);
      logs_.append(p.begin(), p.end());
      return true;
    });
  }
  void TearDown() override {
    // Must come before stop(): a handler still in waitRelease would otherwise hold the shutdown up
    // until its own limit runs out.
    release_ = true;
    // Handlers still running read the fixture's fields: let them finish
    // before the fields go away.
    ts_.stop();
    // The installed sink points at this fixture, so it has to be replaced before the fixture is
    // destroyed.
    applog::setOutput(applog::stderrSink());
  }
  // Gives up after 2000 x 10 ms, about 20 seconds, so a test that goes wrong cannot hang for good.
  void waitRelease() {
    for (int i = 0; i < 2000 && !release_; ++i) std::this_thread::sleep_for(10ms);
  }
  Client client(std::initializer_list<Option> opts = {}) {
    return New("127.0.0.1", ts_.port(), opts);
  }
  Result<std::unique_ptr<ReadCloser>> dayBook(const Context& ctx = Context::background()) {
    return client().ExportDayBook(ctx, "Demo", kFrom, kTo);
  }

  net::TestServer ts_;
  std::string answer_ = "<ENVELOPE></ENVELOPE>";
  int status_ = 200;
  bool hangPost_ = false, hangGet_ = false, stallBody_ = false;
  // Atomic because the test thread sets it while handlers on server threads poll it.
  std::atomic<bool> release_{false};
  std::atomic<int> posts_{0}, probes_{0};
  std::string lastBody_;
  std::mutex logMu_;
  std::string logs_;
};

// Reads the stream to its end, closes it and returns the bytes. It uses EXPECT because the ASSERT
// macros need a function that returns void.
std::string drain(Result<std::unique_ptr<ReadCloser>>& r) {
  auto all = readAll(**r);
  EXPECT_TRUE(all.has_value()) << all.error().text();
  EXPECT_TRUE((*r)->close().has_value());
  return all.value_or("");
}

TEST_F(ExportTest, AnswersAreStreamedUnchangedAndLogged) {
  struct Case {
    const char* name;
    std::string answer;
  };
  std::string big = "<ENVELOPE>" + std::string(300'000, 'v') + "</ENVELOPE>";
  // The large row is longer than the 65536-byte buffer, so it takes several refills. The UTF-16
  // row must keep its mark and zero bytes, since decoding serves the head check alone. In the last
  // two rows the line error starts at byte 16384, just past the head, and the unknown request has
  // just "Unkn" inside it, so both pass as data.
  const Case cases[] = {
      {"empty body", ""},
      {"not xml", "plain words"},
      {"large", big},
      {"utf-16 with its mark",
       utf16le("<ENVELOPE><DATA>" + std::string(40'000, 'w') + "</DATA></ENVELOPE>")},
      {"line error beyond the head", std::string(16'384, ' ') + "<LINEERROR>late</LINEERROR>"},
      {"unknown request beyond the head", std::string(16'380, ' ') + "Unknown Request"},
  };
  for (const Case& c : cases) {
    answer_ = c.answer;
    auto r = dayBook();
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
    std::string got = drain(r);
    EXPECT_EQ(got.size(), c.answer.size()) << c.name;
    EXPECT_TRUE(got == c.answer) << c.name;
  }
  EXPECT_EQ(lastBody_, dayBookRequest("Demo", kFrom, kTo));
  std::lock_guard lock(logMu_);
  EXPECT_NE(logs_.find("tally: export answered in "), std::string::npos) << logs_;
}

TEST_F(ExportTest, RefusalsInTheHead) {
  const std::string rejected = "Tally rejected the export: ";
  const std::string unknown =
      "Tally didn't understand the export request \u2014 check the Tally version";
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  };
  std::string longError(500, 'x');
  // Without an end tag 200 bytes are taken, here a space and 199 letters, and trimming leaves the
  // 199. The row at the end of the head starts at byte 16354 and is 27 bytes long, so it ends at
  // 16381, within the 16384 that are searched.
  const Case cases[] = {
      {"line error",
       "<ENVELOPE><LINEERROR>Could not set 'SVCurrentCompany' to 'X'</LINEERROR></ENVELOPE>",
       rejected + "Could not set 'SVCurrentCompany' to 'X'"},
      {"any letter case, trimmed", "<lineError>  odd case \n</LINEERROR>", rejected + "odd case"},
      {"no end tag: 200 bytes", "<LINEERROR> " + longError, rejected + longError.substr(0, 199)},
      {"line error at the end of the head",
       std::string(16'384 - 30, ' ') + "<LINEERROR>edge</LINEERROR>", rejected + "edge"},
      {"utf-16 line error", utf16le("<ENVELOPE><LINEERROR>wide</LINEERROR></ENVELOPE>"),
       rejected + "wide"},
      {"both: the line error wins",
       "<RESPONSE>Unknown Request</RESPONSE><LINEERROR>first</LINEERROR>", rejected + "first"},
      {"unknown request", "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>", unknown},
      {"unknown request in utf-16", utf16le("<RESPONSE>UNKNOWN REQUEST</RESPONSE>"), unknown},
  };
  for (const Case& c : cases) {
    answer_ = c.answer;
    auto r = dayBook();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
    EXPECT_FALSE(is(r.error(), ErrSweepUnsupported)) << c.name;

    // The same answer is requested again as a sweep, where each of these refusals turns into the
    // one sentinel, whatever its text.
    auto sweep = client().ExportEditedVouchers(Context::background(), "Demo", 7, kFrom, kTo);
    ASSERT_FALSE(sweep.has_value()) << c.name;
    EXPECT_TRUE(sweep.error().sameIdentity(ErrSweepUnsupported)) << c.name;
  }
  // The sweep is the second request of a round, so its envelope is the one left in lastBody_.
  EXPECT_EQ(lastBody_, editedVouchersRequest("Demo", 7, kFrom, kTo));
}

// The status is checked before the head is read. The LINEERROR in the body is therefore not
// reported, and a sweep gets the HTTP error instead of ErrSweepUnsupported.
TEST_F(ExportTest, StatusOtherThan200IsTheSameInBothModes) {
  status_ = 500;
  answer_ = "<LINEERROR>ignored</LINEERROR>";
  auto r = dayBook();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Tally answered HTTP 500 to the export request");
  auto sweep = client().ExportEditedVouchers(Context::background(), "Demo", 0, kFrom, kTo);
  ASSERT_FALSE(sweep.has_value());
  EXPECT_EQ(sweep.error().text(), "Tally answered HTTP 500 to the export request");
}

TEST_F(ExportTest, NothingListening) {
  // Built while the server is up, so that the client holds a real port which then stops answering.
  Client c = client();
  ts_.stop();
  for (bool sweep : {false, true}) {
    auto r = sweep ? c.ExportEditedVouchers(Context::background(), "Demo", 0, kFrom, kTo)
                   : c.ExportDayBook(Context::background(), "Demo", kFrom, kTo);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Nothing is listening at " + c.baseURL());
    EXPECT_FALSE(is(r.error(), ErrExportTimedOut));
  }
}

TEST_F(ExportTest, TimeOutWithTallyGoneQuietAltogether) {
  // The probe has to hang as well, or the verdict would be that Tally responds and this export
  // alone is slow.
  hangPost_ = hangGet_ = true;
  Client c = client({WithExportTimeout(200ms)});
  auto r = c.ExportDayBook(Context::background(), "Demo", kFrom, kTo);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is(r.error(), ErrExportTimedOut));
  // The elapsed time varies from run to run, so the text is checked before and after it but not in
  // between.
  EXPECT_TRUE(
      r.error().text().starts_with("Timed out waiting for " + c.baseURL() +
                                   " \u2014 is Tally running and not showing a dialog? (after "))
      << r.error().text();
  EXPECT_TRUE(
      r.error().text().ends_with("; Tally is not answering at all \u2014 it may still be busy with "
                                 "a large export, or a dialog is open)"))
      << r.error().text();
  // The time-out costs one probe, made by livenessVerdict.
  EXPECT_EQ(probes_, 1);
}

TEST_F(ExportTest, CancellationDuringTheWaitIsReturnedAsItself) {
  hangPost_ = true;
  auto [ctx, cancel] = withCancel(Context::background());
  std::jthread canceller([&] {
    // Waits up to 500 x 5 ms for the POST to arrive, then a little longer, so the cancellation
    // hits a request in flight and not one still to be sent.
    for (int i = 0; i < 500 && posts_ == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto r = dayBook(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().sameIdentity(Cancelled)) << r.error().text();
  // transportError returns the cancellation before it gets to the liveness check, so Tally is not
  // probed.
  EXPECT_EQ(probes_, 0);
}

TEST_F(ExportTest, TransportErrorVerdicts) {
  Client c = client();
  Error timeout = Error::withCause("Post: timeout", net::ErrTimeout);
  // Calling it directly allows a long elapsed time without the wait: 600,049 ms rounds to 600,000
  // at steps of 100 ms, which prints as 10m0s.
  Error e = c.transportError(Context::background(), timeout, 600'049ms);
  EXPECT_TRUE(is(e, ErrExportTimedOut));
  EXPECT_EQ(e.text(), "Timed out waiting for " + c.baseURL() +
                          " \u2014 is Tally running and not showing a dialog? (after 10m0s; Tally "
                          "is responding, so "
                          "this export alone is slow)");
  EXPECT_EQ(c.transportError(Context::background(), Error::make("refused"), 1s).text(),
            "Nothing is listening at " + c.baseURL());

  auto [ctx, cancel] = withTimeout(Context::background(), 1ms);
  // Blocks until the 1 ms deadline has passed, with 5 seconds as the upper limit.
  ctx.waitDone(Clock::now() + 5s);
  Error expired = c.transportError(ctx, timeout, 1ms);
  // The caller's own deadline comes back as itself, not as ErrExportTimedOut, even though the
  // transport error was a time-out too.
  EXPECT_TRUE(expired.sameIdentity(DeadlineExceeded));
  EXPECT_EQ(c.livenessVerdict(ctx), "cancelled before Tally could be checked");
  cancel();
}

TEST_F(ExportTest, TheExportDeadlineCutsATransferShort) {
  stallBody_ = true;
  Client c = client({WithExportTimeout(300ms)});
  auto r = c.ExportDayBook(Context::background(), "Demo", kFrom, kTo);
  // The answer has begun with status 200, so the call succeeds. The 300 ms deadline then shows up
  // as an error while the rest is read.
  ASSERT_TRUE(r.has_value()) << r.error().text();
  Result<std::string> rest = readAll(**r);
  ASSERT_FALSE(rest.has_value());
  EXPECT_TRUE(is(rest.error(), DeadlineExceeded)) << rest.error().text();
  EXPECT_TRUE((*r)->close().has_value());
}

}  // namespace
}  // namespace tavrix::tally
