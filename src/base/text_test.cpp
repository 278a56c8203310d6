/*
 * Pins the exact output of the text helpers, mostly as tables of input and expected result.
 * Non-ASCII input is largely spelled as byte escapes, so that the UTF-8 sequence under test is
 * visible.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Printable non-ASCII text must pass through unchanged, while an invalid byte, a no-break space
// and a byte order mark must come out escaped.
TEST(Text, Quote) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"Acme Traders", R"("Acme Traders")"},
      {R"(say "hi"\)", R"("say \"hi\"\\")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xb9", "\"caf\xc3\xa9 \xe2\x82\xb9\""},
      {"\xff", R"("\xff")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Text, FormatDuration) {
  struct Case {
    nanoseconds d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1500ns, "1.5\xc2\xb5s"},
      {450ms, "450ms"},
      {1s, "1s"},
      {12340ms, "12.34s"},
      {2min + 3500ms, "2m3.5s"},
      {1h + 5s, "1h0m5s"},
      {10min, "10m0s"},
      {720h, "720h0m0s"},
      {-2s, "-2s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want);
}

TEST(Text, RoundDuration) {
  EXPECT_EQ(roundDuration(1234ms, 10ms), 1230ms);
  EXPECT_EQ(roundDuration(1235ms, 10ms), 1240ms);
  EXPECT_EQ(roundDuration(600049ms, 100ms), 600000ms);
  // The remainder is 45,678,901ns, less than half of 100ms, so the value drops to 2.3s and the
  // formatter has no stray digits to print.
  EXPECT_EQ(formatDuration(roundDuration(nanoseconds(2345678901), 100ms)), "2.3s");
}

TEST(Text, Escaping) {
  EXPECT_EQ(pathEscape("job/1 2?x"), "job%2F1%202%3Fx");
  EXPECT_EQ(pathEscape("a:b@c=d"), "a:b@c=d");
  EXPECT_EQ(queryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  std::multimap<std::string, std::string> q{
      {"to", "2024-04-30"}, {"companyId", "c 1"}, {"from", "2024-04-01"}};
  // The pairs are given with "to" first; the expected text shows them sorted by key.
  EXPECT_EQ(encodeQuery(q), "companyId=c+1&from=2024-04-01&to=2024-04-30");
  EXPECT_EQ(encodeQuery({}), "");
}

TEST(Text, TrimSpace) {
  EXPECT_EQ(trimSpace("  \t x y \r\n"), "x y");
  EXPECT_EQ(trimSpace("\xc2\xa0name\xe3\x80\x80"), "name");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace("\xff "), "\xff");
}

// The literal with \x9f is split before its "e" because a hex escape takes in every hex digit that
// follows, and "e" is one.
TEST(Text, EqualFold) {
  struct Case {
    std::string a, b;
    bool want;
  } cases[] = {
      {"Acme Traders", "ACME traders", true},
      {"ServerURL", "serverurl", true},
      {"\xc3\x89lan", "\xc3\xa9LAN", true},  // É / é
      {"\xce\xa3", "\xcf\x82", true},        // Σ / ς fold together
      {"\xe2\x84\xaa", "k", true},           // Kelvin sign
      {"stra\xc3\x9f"
       "e",
       "strasse", false},  // ß is not simply folded to ss
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Text, Utf8) {
  EXPECT_TRUE(validUTF8("caf\xc3\xa9"));
  // These three bytes decode to 0xD800, so the check on the value must refuse them, not the check
  // on the byte pattern.
  EXPECT_FALSE(validUTF8("\xed\xa0\x80"));  // surrogate
  std::string s;
  appendRune(s, 0x1F600);
  // 0x1F600 splits into the bit groups 0, 0x1F, 0x18 and 0, which give F0 9F 98 80.
  EXPECT_EQ(s, "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace tavrix
