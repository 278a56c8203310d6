/*
 * Pins the address rules through the two public functions, each with a table of accepted and
 * refused inputs run in one loop. The listening table also checks the parsed host and port, while
 * the header table fixes the expected port at 4000.
 */
#include "shell/web/loopback.h"

#include <gtest/gtest.h>

namespace tavrix::webshell {
namespace {

// The near misses each reach a different check: 65536 has five digits but is out of range, -1
// parses but is negative, and "::1:80" lacks the brackets an IPv6 host needs.
TEST(Loopback, ListenAcceptsLoopbackOnly) {
  struct Case {
    const char* in;
    const char* bind;  // nullptr: refused
    int port;
  } cases[] = {
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"127.4.5.6:8080", "127.4.5.6", 8080},
      {"localhost:9000", "127.0.0.1", 9000},
      {"[::1]:65535", "::1", 65535},
      {"0.0.0.0:8080", nullptr, 0},
      {"192.168.1.2:80", nullptr, 0},
      {"[::]:80", nullptr, 0},
      {"example.com:80", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},
      {"::1:80", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto r = parseListen(c.in);
    if (c.bind == nullptr) {
      EXPECT_FALSE(r) << c.in;
      continue;
    }
    // Must be an ASSERT, since the next lines dereference r.
    ASSERT_TRUE(r) << c.in << ": " << r.error().text();
    EXPECT_EQ(r->bindHost, c.bind);
    EXPECT_EQ(r->port, c.port);
  }
  EXPECT_EQ(parseListen("0.0.0.0:80").error().text(),
            R"(--listen: "0.0.0.0" is not a loopback address; the web shell listens on )"
            "127.0.0.0/8, ::1 or localhost only");
  // The stored host has no brackets; urlHost puts them back.
  EXPECT_EQ(parseListen("[::1]:1")->urlHost(), "[::1]");
}

TEST(Loopback, HostHeaderMustBeLoopbackWithTheListeningPort) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:4000", true},       {"localhost:4000", true}, {"LOCALHOST:4000", true},
      {"[::1]:4000", true},           {"127.9.9.9:4000", true}, {"127.0.0.1:4001", false},
      {"127.0.0.1", false},           {"localhost", false},     {"evil.example:4000", false},
      {"localhost.evil:4000", false}, {"10.0.0.1:4000", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackHostHeader(c.host, 4000), c.ok) << c.host;
}

}  // namespace
}  // namespace tavrix::webshell
