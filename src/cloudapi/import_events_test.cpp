/*
 * Runs StreamImportEvents against a scripted server and checks the order of connections, waits,
 * fetches and reported jobs. A test queues handlers in streams_ and polls_, calls follow(), and
 * compares the log that the routes, the replaced sleep and the job callback all append to. Waits
 * are logged but not slept, so reconnects and polling run at full speed. The last test stands
 * apart and checks how a job is decoded and encoded.
 */
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/text.h"
#include "cloudapi/client.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {
namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

std::string job(const std::string& status, int processed = 0) {
  // job("pending", 1) gives {"id":"j1","status":"pending","processed":1}. Stream events carry this
  // object bare, while a fetched answer wraps it in "data".
  return fmt::format(R"({{"id":"j1","status":"{}","processed":{}}})", status, processed);
}

// A stream that ends cleanly after the given text.
Handler sends(const std::string& text) {
  // The text is captured by value, because the handler runs long after the argument is gone.
  return [text](const httplib::Request&, httplib::Response& res) {
    res.set_content(text, "text/event-stream");
  };
}

Handler status(int code) {
  return [code](const httplib::Request&, httplib::Response& res) {
    res.status = code;
    res.set_content(R"({"message":"nope"})", "application/json");
  };
}

// Follows job "j1" against a server whose event-stream connections and job
// fetches answer from scripts, in order. Every connection, fetch and wait
// lands in one log, so the schedule can be read off it.
class FollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_.server().Get(R"(/api/org/tally/day-book/import/j1/events)",
                     [this](const httplib::Request& req, httplib::Response& res) {
                       // The handler is taken from the queue under the lock but run after it is
                       // released, so a scripted answer does not hold up the log.
                       Handler h;
                       {
                         std::lock_guard lock(mu_);
                         log_.emplace_back("stream");
                         accept_ = req.get_header_value("Accept");
                         // An exhausted script answers 500. The connection has been logged by
                         // then, so an unexpected reconnect shows up in the comparison.
                         if (streams_.empty()) return status(500)(req, res);
                         h = std::move(streams_.front());
                         streams_.pop_front();
                       }
                       h(req, res);
                     });
    ts_.server().Get(R"(/api/org/tally/day-book/import/j1)",
                     [this](const httplib::Request& req, httplib::Response& res) {
                       Handler h;
                       {
                         // Fetches follow the same scheme with their own queue, so a test scripts
                         // them apart from the streams.
                         std::lock_guard lock(mu_);
                         log_.emplace_back("fetch");
                         if (polls_.empty()) return status(500)(req, res);
                         h = std::move(polls_.front());
                         polls_.pop_front();
                       }
                       h(req, res);
                     });
    client_ = std::make_unique<Client>(ts_.start());
    // Stands in for the client's waits, both the pauses between streams and those before polls,
    // and numbers them from 1 in a single count.
    client_->setSleepForTesting([this](const Context& ctx, Duration d) -> Status {
      int n = 0;
      {
        std::lock_guard lock(mu_);
        log_.push_back("wait " + formatDuration(d));
        n = ++waits_;
      }
      // Runs without the lock and before sleepFor, so that a cancellation made here is seen by
      // this same wait.
      if (onWait_) onWait_(n);
      // A zero sleep takes no time but still reports a cancelled context, which the cancellation
      // tests depend on.
      return sleepFor(ctx, Duration{0});
    });
  }

  Status follow(const Context& ctx = Context::background()) {
    return client_->StreamImportEvents(ctx, "j1", [this](const ImportJob& j) {
      std::lock_guard lock(mu_);
      log_.push_back("job " + j.Status + " " + std::to_string(j.Processed));
    });
  }

  std::vector<std::string> log() {
    // The server threads and the job callback write to the log, so a copy is taken under the lock.
    std::lock_guard lock(mu_);
    return log_;
  }

  net::TestServer ts_;
  std::unique_ptr<Client> client_;
  std::mutex mu_;
  std::deque<Handler> streams_, polls_;
  std::vector<std::string> log_;
  std::string accept_;
  int waits_ = 0;
  std::function<void(int)> onWait_;
};

TEST_F(FollowTest, ProgressThenDoneEndsFollowing) {
  streams_.push_back(sends("event: progress\ndata: " + job("pending", 1) +
                           "\n\nevent: done\ndata: " + job("done", 2) + "\n\n"));
  ASSERT_TRUE(follow());
  EXPECT_EQ(log(), (std::vector<std::string>{"stream", "job pending 1", "job done 2"}));
  EXPECT_EQ(accept_, "text/event-stream");
}

// The processed numbers tell the blocks apart: of 1 to 8 only 2, 6 and 7 may be reported. A blank
// line clears the name as well as the data, which is why block 4 does not inherit "other" from
// block 3. Block 6 is named "done" but its status is "importing", so reading goes on until the
// "failed" of block 7.
TEST_F(FollowTest, LineRules) {
  streams_.push_back(
      sends(": a comment\r\n"
            "id: 7\nretry: 100\n"
            "event: progress\r\ndata: " +
            job("pending", 1) + "\r\ndata: " + job("pending", 2) +
            "\r\n\r\n"         // second data wins
            "event: done\n\n"  // no data: ignored
            "event: other\ndata: " +
            job("done", 3) +
            "\n\n"  // another name: ignored
            "data: " +
            job("done", 4) +
            "\n\n"                                        // no name: ignored
            "event: progress\ndata: {not json\n\n"        // undecodable: skipped
            "event: progress\ndata: {\"status\": 5}\n\n"  // wrong type: skipped
            "event:  done \ndata:   " +
            job("importing", 6) +
            "  \n\n"  // trimmed; not terminal
            "event: progress\ndata: " +
            job("failed", 7) +
            "\n\n"  // terminal by status
            "event: progress\ndata: " +
            job("pending", 8) + "\n\n"));  // never read
  ASSERT_TRUE(follow());
  EXPECT_EQ(log(), (std::vector<std::string>{"stream", "job pending 2", "job importing 6",
                                             "job failed 7"}));
}

TEST_F(FollowTest, ThreeFailedStreamsThenPollingUntilTerminal) {
  // A 404, a line over 1 MiB, and a stream that ends before the job does.
  streams_.push_back(status(404));
  // The buffer fills to 1 MiB without finding a newline, which fails the attempt like any other
  // stream error.
  streams_.push_back(
      sends("event: progress\ndata: " + std::string((1024 * 1024) + 10, 'x') + "\n\n"));
  // A job reported before the stream breaks off still reaches the callback, but the attempt counts
  // as the third failure.
  streams_.push_back(sends("event: progress\ndata: " + job("pending", 1) + "\n\n"));
  polls_.push_back(status(500));  // a failed fetch is not reported and does not count
  // Fetched jobs sit inside "data", unlike those in the stream, because GetImportJob unwraps that
  // envelope.
  polls_.push_back(sends(R"({"data":)" + job("importing", 2) + "}"));
  polls_.push_back(sends(R"({"data":)" + job("done", 3) + "}"));
  ASSERT_TRUE(follow());
  // The pauses after the first and second failures are 1s and 2s. The third failure has none of
  // its own: the next "wait 2s" is the poll interval, which comes before every fetch, the first
  // included.
  EXPECT_EQ(log(),
            (std::vector<std::string>{"stream", "wait 1s", "stream", "wait 2s", "stream",
                                      "job pending 1", "wait 2s", "fetch", "wait 2s", "fetch",
                                      "job importing 2", "wait 2s", "fetch", "job done 3"}));
}

TEST_F(FollowTest, LinesUpToTheBufferLimitAreRead) {
  // A line and its "\n" that fill the 1 MiB buffer exactly still count.
  std::string data = job("done", 9);
  // The line is the 6 bytes of "data: ", 41 of JSON and 1048528 spaces, 1048575 in all, and its
  // newline makes 1048576. One more space would fail the attempt. The padding is trimmed off
  // before the JSON is parsed.
  std::string line = "data: " + data + std::string((1024 * 1024) - 1 - 6 - data.size(), ' ');
  streams_.push_back(sends("event: done\n" + line + "\n\n"));
  ASSERT_TRUE(follow());
  EXPECT_EQ(log(), (std::vector<std::string>{"stream", "job done 9"}));
}

// The context is checked before the first connection, so the log stays empty.
TEST_F(FollowTest, CancelledBeforeStartReturnsTheError) {
  auto [ctx, cancel] = withCancel(Context::background());
  cancel();
  auto st = follow(ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), Cancelled));
  EXPECT_TRUE(log().empty());
}

TEST_F(FollowTest, CancelledDuringStreamReturnsNoError) {
  auto [ctx, cancel] = withCancel(Context::background());
  streams_.emplace_back([](const httplib::Request&, httplib::Response& res) {
    // The sent flag lives in the provider and survives between calls: the first call sends one
    // job, and later calls send only comment lines, which the reader ignores.
    res.set_chunked_content_provider(
        "text/event-stream", [sent = false](size_t, httplib::DataSink& sink) mutable {
          if (!sent) {
            std::string first = "event: progress\ndata: " + job("pending", 1) + "\n\n";
            sent = true;
            return sink.write(first.data(), first.size());
          }
          // Keep the stream open until the client goes away.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // Once the client has disconnected the write fails, and returning false ends the
          // provider.
          return sink.write(": ping\n", 7);
        });
  });
  auto st =
      client_->StreamImportEvents(ctx, "j1", [&, cancel = cancel](const ImportJob&) { cancel(); });
  EXPECT_TRUE(st) << st.error().text();
  EXPECT_EQ(log(), (std::vector<std::string>{"stream"})) << "no reconnect after a cancellation";
}

// Cancellation in a wait is returned as an error, whereas one that breaks a running stream is not.
// The second wait is the 2s pause after the second failure, so no third connection follows.
TEST_F(FollowTest, CancelledDuringSecondWaitReturnsTheError) {
  auto [ctx, cancel] = withCancel(Context::background());
  streams_.push_back(status(503));
  streams_.push_back(status(503));
  onWait_ = [cancel = cancel](int n) {
    if (n == 2) cancel();
  };
  auto st = follow(ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), Cancelled));
  EXPECT_EQ(log(), (std::vector<std::string>{"stream", "wait 1s", "stream", "wait 2s"}));
}

TEST_F(FollowTest, CancelledWhilePollingReturnsTheError) {
  auto [ctx, cancel] = withCancel(Context::background());
  // An empty stream ends before the job does, so each of these is a failed attempt. They use up
  // waits 1 and 2, which makes waits 3 and 4 the ones before polls.
  for (int i = 0; i < 3; i++) streams_.push_back(sends(""));
  polls_.push_back(sends(R"({"data":)" + job("importing", 2) + "}"));
  onWait_ = [cancel = cancel](int n) {
    if (n == 4) cancel();  // the second poll's wait
  };
  auto st = follow(ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), Cancelled));
  EXPECT_EQ(log(), (std::vector<std::string>{"stream", "wait 1s", "stream", "wait 2s", "stream",
                                             "wait 2s", "fetch", "job importing 2", "wait 2s"}));
}

// Keys match whatever their case, as "ID" does, and unknown ones such as "extra" are dropped.
// Encoding writes every field in a fixed order, with absent ones as zero or empty, sorts the
// byType keys and escapes the ampersand.
TEST(ImportJob, DecodesAndEncodesForThePage) {
  auto j = parseJSON(
      R"({"ID":"j1","tallyCompanyId":"c1","status":"done","created":3,"flagged":true,"extra":1,
    "summary":{"byType":{"Sales":2,"Receipt":1},"dateRange":{"from":"2024-04-01","to":"2024-04-30"},
    "cancelledSkipped":1,"missingParties":[{"name":"A & B","partyType":"customer","count":2}]}})");
  ASSERT_TRUE(j);
  ImportJob job;
  ASSERT_TRUE(fromJSON(*j, job));
  EXPECT_TRUE(job.IsTerminal());
  ASSERT_TRUE(job.Summary);
  EXPECT_EQ(job.Summary->ByType.at("Receipt"), 1);
  EXPECT_EQ(
      marshalJSON(json(job)),
      R"({"id":"j1","tallyCompanyId":"c1","fileName":"","status":"done","totalParsed":0,"processed":0,)"
      R"("created":3,"updated":0,"skippedNoParty":0,"skippedUnchanged":0,"skippedOtherTypes":0,"error":"",)"
      R"("flagged":true,"source":"","syncRunId":"","summary":{"byType":{"Receipt":1,"Sales":2},)"
      R"("dateRange":{"from":"2024-04-01","to":"2024-04-30"},"noPartyDateRange":{"from":"","to":""},)"
      R"("cancelledSkipped":1,"missingParties":[{"name":"A \u0026 B","partyType":"customer","state":"",)"
      R"("gstin":"","gstRegistrationType":"","count":2}]},"createdAt":"","updatedAt":""})");

  // A null summary is the same as none and is encoded as null again, not as an empty object.
  ImportJob bare;
  ASSERT_TRUE(fromJSON(*parseJSON(R"({"status":"Done","summary":null})"), bare));
  EXPECT_FALSE(bare.IsTerminal()) << "the comparison is exact";
  EXPECT_EQ(json(bare)["summary"], nullptr);
}

}  // namespace
}  // namespace tavrix::cloudapi
