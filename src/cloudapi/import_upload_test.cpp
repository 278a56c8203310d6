#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "cloudapi/client.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {
namespace {

// Some megabytes of text that compress the way a Day Book does.
std::string dayBookLike(size_t vouchers) {
  std::string s;
  for (size_t i = 0; i < vouchers; i++) {
    s += "<VOUCHER><GUID>g-" + std::to_string(i * 7919 % 100003) + "</GUID><AMOUNT>" +
         std::to_string(i * 31) + ".00</AMOUNT></VOUCHER>\r\n";
  }
  return s;
}

std::string gunzip(const std::string& in) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<corrupt: " + std::to_string(rc) + ">";
}

// Yields `good` bytes, then fails.
class FailingReader : public Reader {
 public:
  explicit FailingReader(size_t good) : left_(good) {}
  Result<size_t> read(std::span<char> buf) override {
    if (left_ == 0) return fail("disk read failed");
    size_t n = std::min(buf.size(), left_);
    std::fill_n(buf.data(), n, 'x');
    left_ -= n;
    return n;
  }

 private:
  size_t left_;
};

// Never ends; counts what was read.
class EndlessReader : public Reader {
 public:
  Result<size_t> read(std::span<char> buf) override {
    std::ranges::fill(buf, 'y');
    return buf.size();
  }
};

// n bytes that do not compress, made as they are read, so the body on the
// wire is as large as the source.
class NoiseReader : public Reader {
 public:
  explicit NoiseReader(size_t n) : left_(n) {}
  Result<size_t> read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), left_);
    for (size_t i = 0; i < n; i++) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      buf[i] = static_cast<char>(state_ >> 24);
    }
    left_ -= n;
    return n;
  }

 private:
  size_t left_;
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

TEST(GzipStream, CompressesWholeSourceAndStops) {
  std::string src = dayBookLike(50000);
  StringReader in(src);
  auto gz = gzipStream(in);
  auto packed = readAll(*gz);
  ASSERT_TRUE(packed) << packed.error().text();
  EXPECT_LT(packed->size(), src.size() / 4);
  EXPECT_EQ(gunzip(*packed), src);

  // A failing source ends the stream with the source's error.
  FailingReader bad(300000);
  auto gz2 = gzipStream(bad);
  auto r = readAll(*gz2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "disk read failed");

  // Closing early stops and joins the thread although the source never
  // ends (a hang here is the failure); reads afterwards fail.
  EndlessReader endless;
  auto gz3 = gzipStream(endless);
  char buf[100];
  ASSERT_TRUE(gz3->read(buf));
  ASSERT_TRUE(gz3->close());
  EXPECT_FALSE(gz3->read(buf));
}

// A compressible source that notes how far it has been read beyond what
// the consumer has unpacked so far.
class LeadReader : public Reader {
 public:
  LeadReader(std::string text, const std::atomic<size_t>& unpacked)
      : text_(std::move(text)), unpacked_(unpacked) {}
  Result<size_t> read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), text_.size() - pos_);
    std::copy_n(text_.data() + pos_, n, buf.data());
    pos_ += n;
    maxLead_ = std::max(maxLead_.load(), pos_ - std::min(pos_, unpacked_.load()));
    return n;
  }
  size_t maxLead() const { return maxLead_; }

 private:
  std::string text_;
  size_t pos_ = 0;
  const std::atomic<size_t>& unpacked_;
  std::atomic<size_t> maxLead_ = 0;
};

TEST(GzipStream, ReadsTheSourceOnlyALittleAheadOfTheSender) {
  // A slow line: the consumer takes small pieces and unpacks them as it
  // goes. The source is UTF-16, as Tally sends it: some sixteen times its
  // compressed size here, so the compressed pipe alone holds megabytes of it.
  std::string src;
  for (char c : dayBookLike(150'000)) src += {c, '\0'};
  std::atomic<size_t> unpacked = 0;
  LeadReader in(src, unpacked);
  auto gz = gzipStream(in);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string got;
  char piece[512];
  char plain[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    auto n = gz->read(piece);
    ASSERT_TRUE(n) << n.error().text();
    if (*n == 0) break;
    z.next_in = reinterpret_cast<Bytef*>(piece);
    z.avail_in = static_cast<uInt>(*n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(plain);
      z.avail_out = sizeof plain;
      rc = inflate(&z, Z_NO_FLUSH);
      got.append(plain, sizeof plain - z.avail_out);
    } while (rc == Z_OK && z.avail_out == 0);
    unpacked = got.size();
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_TRUE(got == src) << got.size() << " bytes unpacked of " << src.size();
  // A megabyte ahead, a read and what deflate holds before it emits a block.
  EXPECT_LT(in.maxLead(), size_t{3} << 20) << "of " << src.size();
}

struct Captured {
  std::string target, body, contentType, encoding, transfer, length;
};

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_.server().Post("/api/org/tally/day-book/import",
                      [this](const httplib::Request& req, httplib::Response& res) {
                        // The server library has already undone the gzip encoding.
                        got_ = {req.target,
                                req.body,
                                req.get_header_value("Content-Type"),
                                req.get_header_value("Content-Encoding"),
                                req.get_header_value("Transfer-Encoding"),
                                req.get_header_value("Content-Length")};
                        res.status = status_;
                        res.set_content(answer_, "application/json");
                      });
    url_ = ts_.start();
  }
  net::TestServer ts_;
  std::string url_;
  Captured got_;
  int status_ = 202;
  std::string answer_ =
      R"({"data":{"jobId":"job-1","status":"pending","reused":false,"workerOnline":true}})";
};

TEST_F(UploadTest, QueryHeadersAndStreamedBody) {
  struct Case {
    bool force;
    std::string runId;
    std::string wantQuery;
  };
  const Case cases[] = {
      {false, "", "companyId=c%2F1&fileName=daybook-2024-04-01-2024-04-30.xml&source=agent"},
      {true, "run-1 x",
       "companyId=c%2F1&fileName=daybook-2024-04-01-2024-04-30.xml&force=true&runId=run-1+x&source="
       "agent"},
  };
  Client c(url_);
  std::string src = dayBookLike(40000);
  for (const Case& tc : cases) {
    StringReader in(src);
    auto r = c.UploadDayBookImport(Context::background(), "c/1",
                                   "daybook-2024-04-01-2024-04-30.xml", in, tc.force, tc.runId);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->JobID, "job-1");
    EXPECT_TRUE(r->WorkerOnline);
    EXPECT_EQ(got_.target, "/api/org/tally/day-book/import?" + tc.wantQuery);
    EXPECT_EQ(got_.body, src);
    EXPECT_EQ(got_.contentType, "application/octet-stream");
    EXPECT_EQ(got_.encoding, "gzip");
    EXPECT_EQ(got_.transfer, "chunked");
    EXPECT_EQ(got_.length, "") << "no declared length";
  }
}

TEST_F(UploadTest, Failures) {
  Client c(url_);

  status_ = 413;
  answer_ = R"({"message":"File too large","code":"PAYLOAD_TOO_LARGE"})";
  StringReader in("<ENVELOPE/>");
  auto r = c.UploadDayBookImport(Context::background(), "c1", "f.xml", in, false, "");
  ASSERT_FALSE(r);
  const auto* api = as<APIError>(r.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Status, 413);
  EXPECT_EQ(r.error().text(), "File too large");

  status_ = 200;
  answer_ = R"({"data":{"jobId":42}})";
  StringReader in2("<ENVELOPE/>");
  r = c.UploadDayBookImport(Context::background(), "c1", "f.xml", in2, false, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("decode import response: ", 0), 0u) << r.error().text();

  // A source that cannot be read fails like the transport.
  FailingReader bad(200000);
  r = c.UploadDayBookImport(Context::background(), "c1", "f.xml", bad, false, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrServerUnreachable)) << r.error().text();
}

TEST_F(UploadTest, CancellationPassesThrough) {
  Client c(url_);
  auto [ctx, cancel] = withCancel(Context::background());
  // The source cancels the upload once it is under way.
  class CancellingReader : public Reader {
   public:
    explicit CancellingReader(Context::CancelFn c) : cancel_(std::move(c)) {}
    Result<size_t> read(std::span<char> buf) override {
      if (++reads_ == 3) cancel_();
      std::ranges::fill(buf, 'z');
      return buf.size();
    }

   private:
    Context::CancelFn cancel_;
    int reads_ = 0;
  } src(cancel);
  auto r = c.UploadDayBookImport(ctx, "c1", "f.xml", src, false, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), Cancelled)) << r.error().text();
  EXPECT_FALSE(is(r.error(), ErrServerUnreachable));
}

// A service that reads uploads slowly, or not at all, against a short
// upload time-out.
class SlowUploadTest : public ::testing::Test {
 protected:
  // Above the transfer loop's longest wait (1 s).
  static constexpr auto kLimit = 3s;

  void SetUp() override {
    ts_.server().Post(
        "/api/org/tally/day-book/import", [this](const httplib::Request&, httplib::Response& res,
                                                 const httplib::ContentReader& content) {
          if (stall_) {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, 60s, [this] { return released_; });
            return;
          }
          auto start = std::chrono::steady_clock::now();
          content([&](const char*, size_t n) {
            received_ += n;
            // Paced for a while, then at full speed, so the bytes the socket
            // buffers hold at the end drain at once.
            if (received_ < paced_) {
              std::this_thread::sleep_until(
                  start + std::chrono::microseconds(received_ * 1'000'000 / rate_));
            }
            return true;
          });
          res.status = 202;
          res.set_content(R"({"data":{"jobId":"job-1","status":"pending"}})", "application/json");
        });
    url_ = ts_.start();
  }
  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    ts_.stop();
  }

  net::TestServer ts_;
  std::string url_;
  // Atomic: the server's thread reads them, and sockets are no
  // synchronisation a race detector sees.
  std::atomic<bool> stall_ = false;
  std::atomic<size_t> paced_ = 0;  // bytes read at rate_ bytes a second
  std::atomic<size_t> rate_ = 1;
  std::atomic<size_t> received_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(SlowUploadTest, AnUploadStillMovingIsNeverCutOff) {
  // 4 seconds of a slow line against a 3-second limit: a total deadline
  // would end it, an idle one does not.
  rate_ = size_t{2} << 20;
  paced_ = rate_ * 4;
  const size_t size = paced_ + (size_t{12} << 20);
  Client c(url_);
  c.setUploadTimeoutForTesting(kLimit);
  NoiseReader in(size);
  auto r = c.UploadDayBookImport(Context::background(), "c1", "f.xml", in, false, "");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->JobID, "job-1");
  EXPECT_EQ(received_, size);
}

TEST_F(SlowUploadTest, AStalledUploadEndsAsUnreachable) {
  // The server never reads: far more than the loopback socket buffers hold
  // is offered, so the sender is stuck mid-body.
  stall_ = true;
  Client c(url_);
  c.setUploadTimeoutForTesting(kLimit);
  NoiseReader in(size_t{64} << 20);
  auto r = c.UploadDayBookImport(Context::background(), "c1", "f.xml", in, false, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrServerUnreachable)) << r.error().text();
  EXPECT_EQ(r.error().text(), "server unreachable: Can't reach the server at " + url_);
}

}  // namespace
}  // namespace tavrix::cloudapi
