/*
 * Checks the pipe with real threads on both ends, covering order, error delivery and the ways a
 * blocked side is released, and then the size limit of readAll. The short sleeps give the main
 * thread time to block first.
 */
#include "base/io.h"

#include <thread>

#include <gtest/gtest.h>

namespace tavrix {
namespace {

using namespace std::chrono_literals;

// Chunks of 333 bytes through 7 slots make the ring wrap many times and each write block for
// space; the last chunk has 5 bytes.
TEST(Pipe, CarriesBytesInOrderThroughSmallBuffer) {
  Pipe p(7);
  std::string sent;
  for (int i = 0; i < 5000; i++) sent += static_cast<char>('a' + (i % 26));
  std::thread writer([&] {
    for (size_t i = 0; i < sent.size(); i += 333)
      ASSERT_TRUE(p.write(std::span(sent).subspan(i, std::min<size_t>(333, sent.size() - i))));
    p.closeWrite();
  });
  auto r = p.reader();
  auto got = readAll(*r);
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, sent);
}

TEST(Pipe, WriterErrorReachesReaderAfterData) {
  Pipe p(64);
  ASSERT_TRUE(p.write(std::string_view("abc")));
  p.closeWrite(Error::make("gzip failed"));
  char buf[16];
  auto n = p.read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  auto e = p.read(buf);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "gzip failed");
}

TEST(Pipe, ClosedReaderUnblocksWriter) {
  Pipe p(4);
  std::thread reader([&] {
    std::this_thread::sleep_for(20ms);
    p.closeRead();
  });
  // Four bytes fit, then the write waits for space that only closeRead() ends.
  Status st = p.write(std::string_view("more than four bytes"));
  reader.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), ErrClosedPipe));
}

TEST(Pipe, ContextEndsBlockedRead) {
  auto [ctx, cancel] = withCancel(Context::background());
  Pipe p(4, ctx);
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  char buf[4];
  auto n = p.read(buf);
  t.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(is(n.error(), Cancelled));
}

TEST(ReadAll, LimitIsEnforced) {
  StringReader r(std::string(100, 'x'));
  // 100 bytes exceed 99, while five bytes under a limit of 5 still pass.
  EXPECT_FALSE(readAll(r, 99));
  StringReader r2("hello");
  EXPECT_EQ(*readAll(r2, 5), "hello");
}

}  // namespace
}  // namespace tavrix
