/*
 * Loads and saves the preferences as one JSON file in the given folder. Loading tolerates a
 * missing file and an interval outside the allowed list, but reports unreadable or malformed
 * content.
 */
#include "store/preferences.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/file.h"
#include "base/fs.h"
#include "base/json.h"

namespace tavrix::store {

namespace {

// Starts with a slash because it is appended directly to the folder.
constexpr const char* kFile = "/preferences.json";

}  // namespace

bool validAutoSyncMinutes(int minutes) {
  return std::ranges::find(kAutoSyncIntervals, minutes) != std::end(kAutoSyncIntervals);
}

Result<Preferences> LoadPreferences(const std::string& folder) {
  std::string path = folder + kFile;
  std::error_code ec;
  // Defaults are returned only when the file is known to be absent. If the check itself fails, ec
  // is set and the opening below is tried.
  if (!std::filesystem::exists(path, ec) && !ec) return Preferences{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(wrap("read preferences", errnoError("open", path, errno)));
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = parseJSON(ss.str());
  if (!j) return fail(wrap("parse " + path, j.error()));
  Preferences p;
  JsonFields f(*j, "store.Preferences");
  f.boolean("autoSync", p.AutoSync);
  f.integer("autoSyncMinutes", p.AutoSyncMinutes);
  f.boolean("startAtLogin", p.StartAtLogin);
  // Checked once, after all three fields have been read.
  if (auto st = f.status(); !st) return fail(wrap("parse " + path, st.error()));
  // A stored 45, for example, becomes 30; the other settings are kept.
  if (!validAutoSyncMinutes(p.AutoSyncMinutes)) p.AutoSyncMinutes = Preferences{}.AutoSyncMinutes;
  return p;
}

Status SavePreferences(const std::string& folder, const Preferences& prefs) {
  if (auto st = makeDirs(folder, 0700); !st) return fail(wrap("create config dir", st.error()));
  json j;
  j["autoSync"] = prefs.AutoSync;
  j["autoSyncMinutes"] = prefs.AutoSyncMinutes;
  j["startAtLogin"] = prefs.StartAtLogin;
  if (auto st = writeFileAtomic(folder + kFile, marshalJSON(j, 2)); !st)
    return fail(wrap("write preferences", st.error()));
  return {};
}

}  // namespace tavrix::store
