/*
 * Tests look-ahead, large reads and delayed errors against a source that returns only a few bytes
 * per call, so peek has to loop to gather what it was asked for.
 */
#include "base/bufio.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

// Hands out its text a few bytes at a time, then an optional error.
class Trickle : public Reader {
 public:
  Trickle(std::string s, size_t step, std::optional<Error> err = std::nullopt)
      : s_(std::move(s)), step_(step), err_(std::move(err)) {}
  Result<size_t> read(std::span<char> buf) override {
    if (pos_ == s_.size()) {
      if (err_) return fail(*err_);
      return size_t{0};
    }
    size_t n = std::min({buf.size(), step_, s_.size() - pos_});
    std::copy_n(s_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t step_;
  size_t pos_ = 0;
  std::optional<Error> err_;
};

TEST(BufferedReader, PeekGathersAcrossShortReadsWithoutConsuming) {
  Trickle src("abcdefghijklmnopqrstuvwxyz", 3);
  BufferedReader r(src, 16);
  // Four reads of 3 bytes leave 12 in the buffer, and 10 of them are returned.
  EXPECT_EQ(r.peek(10), "abcdefghij");
  EXPECT_EQ(r.peek(40), "abcdefghijklmnop");  // capped at the buffer size
  auto all = readAll(r);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, "abcdefghijklmnopqrstuvwxyz");
}

TEST(BufferedReader, ShortStreamsAndLargeReads) {
  Trickle tiny("xy", 1);
  BufferedReader r(tiny, 64);
  EXPECT_EQ(r.peek(10), "xy");
  EXPECT_EQ(*readAll(r), "xy");

  std::string big(1000, 'q');
  Trickle src(big, 300);
  BufferedReader direct(src, 64);
  // 500 is more than the buffer's 64 and nothing is buffered, so the read goes to the source,
  // which gives its step of 300 and leaves 700.
  std::string out(500, '\0');
  EXPECT_EQ(*direct.read(out), 300U);  // straight from the source, no copy
  EXPECT_EQ(*readAll(direct), std::string(700, 'q'));
}

TEST(BufferedReader, APeekFailureSurfacesOnTheReadThatReachesIt) {
  Error boom = Error::make("boom");
  Trickle src("head", 2, boom);
  BufferedReader r(src, 32);
  // The source fails after 4 bytes, so peek returns those and keeps the error.
  EXPECT_EQ(r.peek(16), "head");
  char buf[8];
  EXPECT_EQ(*r.read(buf), 4U);
  // The buffer is now empty, so the kept error comes out.
  auto failed = r.read(buf);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(is(failed.error(), boom));
}

}  // namespace
}  // namespace tavrix
