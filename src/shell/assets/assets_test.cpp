/*
 * Checks the page compiled into the executable through find and all: its title, types, fonts and
 * logo, and that each script is reachable from the page or from another script.
 */
#include "shell/assets/assets.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrix::assets {
namespace {

TEST(Assets, HoldTheBuiltPageWithItsScriptStyleAndFonts) {
  const Asset* index = find("/");
  ASSERT_NE(index, nullptr);
  // Compares pointers, so both paths must lead to the same table entry.
  EXPECT_EQ(index, find("/index.html"));
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->data.find("<title>Tavrix Sync Agent</title>"), std::string_view::npos);

  int entries = 0;
  int chunks = 0;
  int styles = 0;
  bool geist = false;
  bool mono = false;
  bool hanken = false;
  std::vector<const Asset*> scripts;
  for (const Asset& a : all()) {
    if (a.mime.starts_with("text/javascript")) scripts.push_back(&a);
    styles += a.mime.starts_with("text/css");
    if (a.mime == "font/woff2") {
      geist |= a.path.starts_with("/assets/geist-latin-wght");
      mono |= a.path.starts_with("/assets/geist-mono-latin-wght");
      hanken |= a.path.starts_with("/assets/hanken-grotesk-latin-wght");
    }
  }
  // The page names its one entry script; every other script is a chunk that
  // a script loads when a view is first shown.
  for (const Asset* s : scripts) {
    if (index->data.find(std::string(s->path)) != std::string_view::npos) {
      ++entries;
      continue;
    }
    // Only the file name is searched for, since a script may name a chunk by a relative path:
    // "/assets/index-3f2a.js" becomes "index-3f2a.js".
    std::string name(s->path.substr(s->path.rfind('/') + 1));
    bool named = std::ranges::any_of(scripts, [&](const Asset* other) {
      // A script that names only itself does not count as loaded.
      return other != s && other->data.find(name) != std::string_view::npos;
    });
    EXPECT_TRUE(named) << s->path << " is loaded by nothing";
    ++chunks;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_GE(chunks, 4) << "Imports, Activity Log, Settings and the update screen";
  EXPECT_EQ(styles, 1);
  EXPECT_TRUE(geist && mono && hanken);
  ASSERT_NE(find("/logo-mark.svg"), nullptr);
  EXPECT_EQ(find("/logo-mark.svg")->mime, "image/svg+xml");
  EXPECT_EQ(find("/missing.js"), nullptr);
  // A prefix of a real path: lower_bound stops at a later entry, which find must reject as
  // unequal.
  EXPECT_EQ(find("/index.htm"), nullptr);
}

}  // namespace
}  // namespace tavrix::assets
