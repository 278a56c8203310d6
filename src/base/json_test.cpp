#include "base/json.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

TEST(Json, MarshalKeepsOrderAndEscapesHtml) {
  json j;
  j["serverUrl"] = "https://a.example/?x=<1>&y";
  j["tallyPort"] = 9000;
  EXPECT_EQ(marshalJSON(j), R"({"serverUrl":"https://a.example/?x=\u003c1\u003e\u0026y","tallyPort":9000})");
  EXPECT_EQ(marshalJSON(j, 2),
            "{\n  \"serverUrl\": \"https://a.example/?x=\\u003c1\\u003e\\u0026y\",\n  \"tallyPort\": 9000\n}");
  EXPECT_EQ(marshalJSON(json::object(), 2), "{}");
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
  EXPECT_EQ(findKey(*j, "name")->get<std::string>(), "exact");
}

TEST(Json, ParseErrors) {
  EXPECT_FALSE(parseJSON("{"));
  EXPECT_FALSE(parseJSON("<html>"));
  EXPECT_TRUE(parseJSON(" null "));
}

}  // namespace
}  // namespace tavrix
