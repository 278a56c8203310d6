/*
 * Binds the methods of a small object and calls them by name with JSON arguments, then compares
 * the encoded result or the error text. Each test builds its own table and its own Target, so no
 * state passes between them. The tests cover results, refused arguments and errors in turn.
 */
#include "bridge/method_table.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace tavrix::bridge {
namespace {

struct Pair {
  std::string name;
  int64_t count = 0;
};
// Used when ResultValue converts a Pair. The expected texts rely on name being written before
// count, since the JSON type keeps insertion order.
void to_json(json& j, const Pair& p) {
  j = json::object();
  j["name"] = p.name;
  j["count"] = p.count;
}

// A small object standing in for App: one method per result shape. They
// are members, though most read nothing of it, because the table binds
// member pointers.
// Bridge methods, spelled as the page calls them.
// NOLINTBEGIN(readability-convert-member-functions-to-static,readability-identifier-naming)
struct Target {
  // Counts the calls of Touch, whose null result alone would not show that it ran.
  int touched = 0;

  // The reference parameter is decayed by bind(), so the parsed argument is held as a std::string
  // of its own.
  Result<std::string> Echo(const std::string& s, int n, bool b) {
    return s + "/" + std::to_string(n) + "/" + (b ? "true" : "false");
  }
  Status Refuse() { return fail(wrap("start sync", Error::make("a sync is already running"))); }
  void Touch() { ++touched; }
  std::optional<std::vector<Pair>> List(bool has) {
    if (!has) return std::nullopt;
    return std::vector<Pair>{{"a", 1}, {"b", 2}};
  }
  // The const method goes through the second overload of bind().
  Pair Get() const { return {"x", 9}; }
  // The test passes 9007199254740993, which is 2^53 + 1. A double cannot hold it, so the exact
  // answer shows that the value stays an integer throughout.
  int64_t Big(int64_t v) { return v; }
  // The type holds 0 to 65535, so the refused cases -1 and 65536 lie just outside either end.
  uint16_t Port(uint16_t p) { return p; }
  Status Throws() { throw std::runtime_error("boom"); }
};
// NOLINTEND(readability-convert-member-functions-to-static,readability-identifier-naming)

MethodTable<Target> table() {
  MethodTable<Target> t;
  t.bind("Echo", &Target::Echo);
  t.bind("Refuse", &Target::Refuse);
  t.bind("Touch", &Target::Touch);
  t.bind("List", &Target::List);
  t.bind("Get", &Target::Get);
  t.bind("Big", &Target::Big);
  t.bind("Port", &Target::Port);
  t.bind("Throws", &Target::Throws);
  t.pending("Later");
  return t;
}

TEST(MethodTable, EncodesEachResultShape) {
  auto t = table();
  Target obj;
  struct Case {
    const char* method;
    json args;
    std::string want;
  } cases[] = {
      {"Echo", {"h", 9000, true}, R"("h/9000/true")"},
      {"Echo", {"", 9000.0, false}, R"("/9000/false")"},  // a whole double is an integer
      {"Touch", json::array(), "null"},
      {"List", {true}, R"([{"name":"a","count":1},{"name":"b","count":2}])"},
      {"List", {false}, "null"},
      {"Get", json::array(), R"({"name":"x","count":9})"},
      {"Big", {9007199254740993LL}, "9007199254740993"},
  };
  for (const auto& c : cases) {
    auto r = t.call(obj, c.method, c.args);
    ASSERT_TRUE(r) << c.method << ": " << r.error().text();
    EXPECT_EQ(r->dump(), c.want) << c.method;
  }
  EXPECT_EQ(obj.touched, 1);
}

TEST(MethodTable, RejectsWrongNumberOrKindOfArguments) {
  auto t = table();
  Target obj;
  struct Case {
    const char* method;
    json args;
    std::string want;
  } cases[] = {
      {"Echo", {"h", 1}, "Echo takes 3 arguments, got 2"},
      {"Touch", {1}, "Touch takes 0 arguments, got 1"},
      {"List", json::array(), "List takes 1 argument, got 0"},
      {"Echo", {1, 1, true}, "argument 1 of Echo must be a string, got number"},
      {"Echo", {"h", "9000", true}, "argument 2 of Echo must be an integer, got string"},
      {"Echo", {"h", 1.5, true}, "argument 2 of Echo must be an integer, got number"},
      {"Echo", {"h", 3000000000LL, true}, "argument 2 of Echo must be an integer, got number"},
      {"Echo", {"h", 1, 0}, "argument 3 of Echo must be a boolean, got number"},
      {"Echo", {"h", 1, nullptr}, "argument 3 of Echo must be a boolean, got null"},
      {"Port", {-1}, "argument 1 of Port must be an integer, got number"},
      {"Port", {65536}, "argument 1 of Port must be an integer, got number"},
      {"Touch", json::object(), "args must be an array"},
  };
  // The checks run in a fixed order: array, then count, then kinds from left to right. An empty
  // object is therefore refused for its shape, although its size of 0 would match Touch.
  for (const auto& c : cases) {
    auto r = t.call(obj, c.method, c.args);
    ASSERT_FALSE(r) << c.method << " " << c.args.dump();
    EXPECT_EQ(r.error().text(), c.want);
    EXPECT_TRUE(is(r.error(), ErrBadArguments)) << c.want;
  }
}

TEST(MethodTable, PassesTheCoresErrorTextUnchanged) {
  auto t = table();
  Target obj;
  auto r = t.call(obj, "Refuse", json::array());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "start sync: a sync is already running");
  EXPECT_FALSE(is(r.error(), ErrBadArguments));

  // The name contains a quote character, so the expected text also covers its escaping.
  auto unknown = t.call(obj, "Nope\"", json::array());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), R"(unknown method "Nope\"")");
  EXPECT_TRUE(is(unknown.error(), ErrUnknownMethod));

  // A pending name ignores its arguments, so two of them still give its own message and not a
  // count error.
  auto later = t.call(obj, "Later", json::array({1, 2}));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text(), "Later is not available in this build yet");

  auto thrown = t.call(obj, "Throws", json::array());
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text(), "Throws: internal error: boom");
}

}  // namespace
}  // namespace tavrix::bridge
