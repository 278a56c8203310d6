/*
 * Runs the import history, flag, refetch and CSV calls of the client against a local HTTP server
 * and checks both sides: the requests as they arrived and the results or error texts handed back.
 * The fixture answers every GET and POST from fields that a test sets before it calls, and records
 * the requests in order. CSV tests go through a temporary file, so the written bytes are checked
 * as well as the returned count.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {
namespace {

// Downloads through a file, as the application does, and reads it back.
Result<std::string> downloadCSV(Client& c, const std::string& jobId, const std::string& kind) {
  auto f = FileWriter::createTemp(std::filesystem::temp_directory_path().string(), "csv-test-");
  if (!f) return fail(f.error());
  std::string path = (*f)->path();
  // A failure is held in n instead of returned at once, so the file is closed and removed on that
  // path too.
  auto n = c.DownloadImportCSV(jobId, kind, **f);
  (void)(*f)->close();
  Result<std::string> out = fail("no file");
  if (n) {
    auto r = FileReader::open(path);
    out = r ? readAll(**r) : fail(r.error());
    if (out) {
      EXPECT_EQ(static_cast<int64_t>(out->size()), *n);
    }
  } else {
    out = fail(n.error());
  }
  // The reader's scope has ended by now, so the file is no longer in use here when it is removed.
  std::filesystem::remove(path);
  return out;
}

struct ImportRequest {
  std::string method, target, body, contentType;
};

class ImportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every request lands here; the answer comes from the test.
    auto any = [this](const httplib::Request& req, httplib::Response& res) {
      // Recorded before the answer is built, so a request counts even when the client then rejects
      // the answer. Tests index seen_ by the order of their calls.
      seen_.push_back({req.method, req.target, req.body, req.get_header_value("Content-Type")});
      res.status = status_;
      res.set_content(answer_, answerType_);
    };
    // The pattern matches any path, so a wrongly built target shows up in seen_ as a readable
    // mismatch instead of a 404.
    ts_.server().Get(".*", any);
    ts_.server().Post(".*", any);
    client_ = std::make_unique<Client>(ts_.start());
  }
  net::TestServer ts_;
  std::unique_ptr<Client> client_;
  std::vector<ImportRequest> seen_;
  int status_ = 200;
  std::string answer_ = "{}";
  std::string answerType_ = "application/json";
};

TEST_F(ImportsTest, ListImportsQuery) {
  answer_ =
      R"({"data":[{"id":"j2","status":"pending"},{"id":"j1","status":"done","flagged":true}]})";
  auto all = client_->ListImports("", false);
  ASSERT_TRUE(all) << all.error().text();
  ASSERT_EQ((*all)->size(), 2u);
  EXPECT_TRUE((**all)[1].Flagged);
  ASSERT_TRUE(client_->ListImports("c 1", true));
  ASSERT_TRUE(client_->ListImports("", true));

  answer_ = R"({"data":null})";
  auto none = client_->ListImports("c1", false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value()) << "a null list stays null for the page";

  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].target, "/api/org/tally/day-book/imports");
  // The query keys come out sorted, and the space in "c 1" is form-encoded as a plus sign.
  EXPECT_EQ(seen_[1].target, "/api/org/tally/day-book/imports?companyId=c+1&ongoing=true");
  EXPECT_EQ(seen_[2].target, "/api/org/tally/day-book/imports?ongoing=true");
  EXPECT_EQ(seen_[3].target, "/api/org/tally/day-book/imports?companyId=c1");
}

TEST_F(ImportsTest, IdsWithSlashesStayOneSegment) {
  answer_ = "a,b\n1,2\n";
  answerType_ = "text/csv";
  ASSERT_TRUE(client_->DismissImportFlag("a/b"));
  ASSERT_TRUE(client_->MarkRefetchDone("r/1?x"));
  auto csv = downloadCSV(*client_, "a/b", "missing-parties");
  ASSERT_TRUE(csv) << csv.error().text();
  EXPECT_EQ(*csv, "a,b\n1,2\n");
  // The CSV answer is still set and is not JSON, so this call fails in decoding, after its request
  // was sent. That is enough to check its target below.
  ASSERT_TRUE(client_->GetImportJob("a/b").error().text().rfind("decode response: ", 0) == 0);

  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].method, "POST");
  EXPECT_EQ(seen_[0].target, "/api/org/tally/day-book/import/a%2Fb/dismiss-flag");
  EXPECT_EQ(seen_[0].body, "{}");
  EXPECT_EQ(seen_[0].contentType, "application/json");
  // Left unescaped, the slash in "r/1?x" would add a path segment and the question mark would
  // start a query.
  EXPECT_EQ(seen_[1].target, "/api/org/tally/day-book/refetch/r%2F1%3Fx/done");
  EXPECT_EQ(seen_[1].body, "{}");
  EXPECT_EQ(seen_[2].method, "GET");
  EXPECT_EQ(seen_[2].target, "/api/org/tally/day-book/import/a%2Fb/missing-parties.csv");
  EXPECT_EQ(seen_[3].target, "/api/org/tally/day-book/import/a%2Fb");
}

TEST_F(ImportsTest, CSVNeedsExactly200) {
  struct Case {
    int status;
    std::string body, wantMessage;
  };
  // 201 is refused although it is a success status with a body: a CSV is taken from a 200 only.
  // Where the body holds no JSON message, the error text is built from the status; the 404 shows
  // the server's own text instead.
  const Case cases[] = {
      {204, "", "server returned 204 No Content"},
      {201, "x,y\n", "server returned 201 Created"},
      {404, R"({"error":"No report for this import"})", "No report for this import"},
  };
  for (const Case& tc : cases) {
    status_ = tc.status;
    answer_ = tc.body;
    auto r = downloadCSV(*client_, "j1", "report");
    ASSERT_FALSE(r) << tc.status;
    const auto* api = as<APIError>(r.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Status, tc.status);
    EXPECT_EQ(r.error().text(), tc.wantMessage);
  }
}

TEST(ImportsOversized, CSVPastTheCapIsRefused) {
  // Outlives the server: its worker may still be writing when the client
  // has given up.
  std::string block(size_t{64} * 1024, 'x');
  net::TestServer ts;
  ts.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    // 32 MiB in all unless the client leaves first.
    res.set_chunked_content_provider("text/csv", [&](size_t offset, httplib::DataSink& sink) {
      // Twice the client's cap of 16 MiB (16777216 bytes), so the download passes the cap well
      // before the body would end. The body is chunked and declares no length, so only counting
      // the bytes read can reveal its size.
      if (offset >= (32u << 20)) {
        sink.done();
        return true;
      }
      // The write fails once the client has gone, and returning false then ends the response
      // early.
      return sink.write(block.data(), block.size());
    });
  });
  Client c(ts.start());
  auto r = downloadCSV(c, "j1", "report");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "read response: file larger than 16777216 bytes");
}

TEST(ImportsUnreachable, DownloadFailsAsUnreachable) {
  // Kept outside the block: the server is destroyed at its end, which leaves an address where it
  // no longer listens.
  std::string url;
  {
    net::TestServer ts;
    url = ts.start();
  }
  // The added slash must not show in the message expected below, which names the address without
  // it.
  Client c(url + "/");
  auto r = downloadCSV(c, "j1", "report");
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrServerUnreachable));
  EXPECT_EQ(r.error().text(), "server unreachable: Can't reach the server at " + url);
}

}  // namespace
}  // namespace tavrix::cloudapi
