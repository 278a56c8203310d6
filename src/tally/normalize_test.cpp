/*
 * Checks NormalizeHost and ValidatePort with tables of accepted and refused input, including the
 * exact messages.
 */
#include "tally/normalize.h"

#include <gtest/gtest.h>

namespace tavrix::tally {
namespace {

TEST(NormalizeHost, Table) {
  const char* kEmpty = "enter a host name or IP address";
  const char* kPort = "enter the port in the port field, not in the host";
  struct Case {
    const char* in;
    const char* host;  // null: refused with `err`
    const char* err;
  };
  const Case cases[] = {
      {"localhost", "localhost", nullptr},
      {"  Tally-PC  ", "Tally-PC", nullptr},
      {"HTTP://Tally-PC/some/path?x=1", "Tally-PC", nullptr},
      {"hTTpS://192.168.1.20#frag", "192.168.1.20", nullptr},
      {"http://https://host", nullptr, kPort},  // one scheme removed, the rest has a colon
      {"tally.local?x", "tally.local", nullptr},
      {"http:// host /x", "host", nullptr},
      {"http://Tally-PC:9000/", nullptr, kPort},
      {"Tally-PC:9000", nullptr, kPort},
      {"::1", nullptr, kPort},
      {"", nullptr, kEmpty},
      {"   ", nullptr, kEmpty},
      {"http://", nullptr, kEmpty},
      {"HTTPS:///path", nullptr, kEmpty},
  };
  for (const Case& c : cases) {
    auto got = NormalizeHost(c.in);
    if (c.host != nullptr) {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().text();
      EXPECT_EQ(*got, c.host) << c.in;
    } else {
      // The value is read just when this check fails, which is when one exists.
      ASSERT_FALSE(got.has_value()) << c.in << " gave " << *got;
      EXPECT_EQ(got.error().text(), c.err) << c.in;
    }
  }
}

TEST(ValidatePort, Bounds) {
  for (int ok : {1, 9000, 65535}) EXPECT_TRUE(ValidatePort(ok).has_value()) << ok;
  // Covers both neighbours of the valid range, 0 and 65536, along with negative and very large
  // numbers.
  for (int bad : {0, -1, -9000, 65536, 1 << 30}) {
    auto st = ValidatePort(bad);
    ASSERT_FALSE(st.has_value()) << bad;
    EXPECT_EQ(st.error().text(), "port must be between 1 and 65535");
  }
}

}  // namespace
}  // namespace tavrix::tally
