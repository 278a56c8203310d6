/*
 * Pins the exact output text of marshalJSON, the key matching and error wording of JsonFields, and
 * the behaviour at the edges of the integer ranges. Most cases parse a short literal, read a field
 * from it and then check both the status and the value, since a failed read must leave the
 * caller's variable alone.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

TEST(Json, MarshalKeepsOrderAndEscapesHtml) {
  json j;
  j["serverUrl"] = "https://a.example/?x=<1>&y";
  j["tallyPort"] = 9000;
  EXPECT_EQ(marshalJSON(j),
            R"({"serverUrl":"https://a.example/?x=\u003c1\u003e\u0026y","tallyPort":9000})");
  EXPECT_EQ(marshalJSON(j, 2),
            "{\n  \"serverUrl\": \"https://a.example/?x=\\u003c1\\u003e\\u0026y\",\n  "
            "\"tallyPort\": 9000\n}");
  EXPECT_EQ(marshalJSON(json::object(), 2), "{}");
  // The input is the raw UTF-8 form of U+2028, which must come out as an escape.
  EXPECT_EQ(marshalJSON(json("\xe2\x80\xa8")), R"("\u2028")");
}

TEST(Json, FieldsMatchCaseInsensitivelyAndReportTypes) {
  auto j = parseJSON(R"({"SERVERURL":"u","tallyport":9001,"extra":1,"flag":null})");
  ASSERT_TRUE(j);
  std::string url;
  int port = 0;
  bool flag = true;
  JsonFields f(*j, "Config");
  f.str("serverUrl", url);
  f.integer("tallyPort", port);
  f.boolean("flag", flag);
  ASSERT_TRUE(f.status());
  EXPECT_EQ(url, "u");
  EXPECT_EQ(port, 9001);
  EXPECT_TRUE(flag) << "null leaves the field alone";

  auto bad = parseJSON(R"({"tallyPort":"9000"})");
  JsonFields g(*bad, "Config");
  g.integer("tallyPort", port);
  ASSERT_FALSE(g.status());
  EXPECT_EQ(g.status().error().text(),
            "json: cannot unmarshal string into field Config.tallyPort of type int");
}

TEST(Json, ExactKeyWinsOverFolded) {
  auto j = parseJSON(R"({"Name":"folded","name":"exact"})");
  // The folded key stands first in the text, so a single case-insensitive pass would return the
  // wrong one.
  EXPECT_EQ(findKey(*j, "name")->get<std::string>(), "exact");
}

TEST(Json, ParseErrors) {
  EXPECT_FALSE(parseJSON("{"));
  EXPECT_FALSE(parseJSON("<html>"));
  EXPECT_TRUE(parseJSON(" null "));
  // The library throws out_of_range, not parse_error, for these.
  for (const char* huge : {"1e400", R"({"tallyPort":1e400})", "[-1e999]"}) {
    auto r = parseJSON(huge);
    ASSERT_FALSE(r) << huge;
    // This wording comes from the library's own message, which parseJSON keeps after cutting the
    // tag.
    EXPECT_NE(r.error().text().find("number overflow"), std::string::npos) << r.error().text();
  }
}

TEST(Json, IntegersOutsideInt64AreErrorsNotCasts) {
  struct Case {
    const char* text;
    bool ok;
    int64_t want;
  } cases[] = {
      {R"({"n":9223372036854775807})", true, INT64_MAX},
      {R"({"n":-9223372036854775808})", true, INT64_MIN},
      {R"({"n":-9.223372036854775808e18})", true, INT64_MIN},
      {R"({"n":4.0e3})", true, 4000},
      {R"({"n":9223372036854775808})", false, 0},
      {R"({"n":18446744073709551615})", false, 0},
      {R"({"n":9.3e18})", false, 0},
      {R"({"n":-1e300})", false, 0},
      {R"({"n":1e300})", false, 0},
  };
  for (const auto& c : cases) {
    auto j = parseJSON(c.text);
    // All of these are valid JSON, so a range failure has to come from JsonFields.
    // 9223372036854775808 is parsed as unsigned and 9.3e18 as a double, which exercises both range
    // checks.
    ASSERT_TRUE(j) << c.text;
    int64_t got = 0;
    JsonFields f(*j, "Rec");
    f.integer("n", got);
    EXPECT_EQ(bool(f.status()), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
    } else {
      EXPECT_EQ(got, 0) << c.text;
      EXPECT_TRUE(f.status().error().text().starts_with("json: cannot unmarshal number"))
          << f.status().error().text();
    }
  }
  int narrow = 5;
  // 1e19 already fails in the int64_t overload; the int overload must then return before writing,
  // so narrow keeps its 5.
  auto j = parseJSON(R"({"n":1e19})");
  JsonFields f(*j, "Rec");
  f.integer("n", narrow);
  EXPECT_FALSE(f.status());
  EXPECT_EQ(narrow, 5);
}

}  // namespace
}  // namespace tavrix
