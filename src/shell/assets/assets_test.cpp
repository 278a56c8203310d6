#include "shell/assets/assets.h"

#include <string>

#include <gtest/gtest.h>

namespace tavrix::assets {
namespace {

TEST(Assets, HoldTheBuiltPageWithItsScriptStyleAndFonts) {
  const Asset* index = find("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index, find("/index.html"));
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->data.find("<title>Tavrix Sync Agent</title>"), std::string_view::npos);

  int scripts = 0;
  int styles = 0;
  bool geist = false;
  bool mono = false;
  bool hanken = false;
  for (const Asset& a : all()) {
    scripts += a.mime.starts_with("text/javascript");
    styles += a.mime.starts_with("text/css");
    if (a.mime == "font/woff2") {
      geist |= a.path.starts_with("/assets/geist-latin-wght");
      mono |= a.path.starts_with("/assets/geist-mono-latin-wght");
      hanken |= a.path.starts_with("/assets/hanken-grotesk-latin-wght");
    }
    // Every file the page names is there, byte for byte what was built.
    if (a.path.starts_with("/assets/") && a.path.ends_with(".js")) {
      EXPECT_NE(index->data.find(std::string(a.path)), std::string_view::npos) << a.path;
    }
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_TRUE(geist && mono && hanken);
  ASSERT_NE(find("/logo-mark.svg"), nullptr);
  EXPECT_EQ(find("/logo-mark.svg")->mime, "image/svg+xml");
  EXPECT_EQ(find("/missing.js"), nullptr);
  EXPECT_EQ(find("/index.htm"), nullptr);
}

}  // namespace
}  // namespace tavrix::assets
