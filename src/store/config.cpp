/*
 * Loads, completes and saves config.json. LoadConfig passes the file's text to decodeConfig and
 * lets applyDefaults fill the gaps in memory. It writes through SaveConfig only when the file is
 * missing, so a file that fails to read or parse stays as the user left it.
 */
#include "store/config.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/env.h"
#include "base/file.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/text.h"

namespace tavrix::store {

const char* const DefaultServerURL = "https://app.tavrix.io";

namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;

// Keys absent from the text leave the fields of cfg empty or zero, which applyDefaults later takes
// as unset. A wrongly typed value surfaces only through f.status(), so that check must come before
// cfg is returned.
Result<Config> decodeConfig(const std::string& text) {
  auto j = parseJSON(text);
  if (!j) return fail(j.error());
  Config cfg;
  JsonFields f(*j, "store.Config");
  f.str("serverUrl", cfg.ServerURL);
  f.str("tallyHost", cfg.TallyHost);
  f.integer("tallyPort", cfg.TallyPort);
  f.str("dismissedUpdateVersion", cfg.DismissedUpdateVersion);
  if (auto st = f.status(); !st) return fail(st.error());
  return cfg;
}

}  // namespace

std::string ResolveServerURL() {
  if (auto v = getEnv("TAVRIX_SERVER_URL")) {
    std::string_view t = trimSpace(*v);
    if (!t.empty()) return std::string(t);
  }
  return DefaultServerURL;
}

void applyDefaults(Config& cfg) {
  // The environment is asked only when the file names no URL, so a stored URL wins.
  if (cfg.ServerURL.empty()) cfg.ServerURL = ResolveServerURL();
  if (cfg.TallyHost.empty()) cfg.TallyHost = "localhost";
  // Zero means unset: a file with "tallyPort": 0 loads as 9000.
  if (cfg.TallyPort == 0) cfg.TallyPort = 9000;
}

std::string encodeConfig(const Config& cfg) {
  json j;
  j["serverUrl"] = cfg.ServerURL;
  j["tallyHost"] = cfg.TallyHost;
  j["tallyPort"] = cfg.TallyPort;
  if (!cfg.DismissedUpdateVersion.empty()) j["dismissedUpdateVersion"] = cfg.DismissedUpdateVersion;
  return marshalJSON(j, 2);
}

Result<Config> LoadConfig(const std::string& folder) {
  std::string path = folder + "/config.json";
  // The file is a few hundred bytes; anything far larger is not ours.
  auto text = readFile(path, kMaxConfigBytes);
  if (!text) {
    // Only a missing file counts as a first start; going on after another error would replace
    // existing settings with defaults.
    if (errnoOf(text.error()) != ENOENT) return fail(wrap("read config", text.error()));
    Config cfg;
    applyDefaults(cfg);
    // Saved after the defaults are filled in, so a URL taken from the environment is kept for
    // later starts.
    if (auto st = SaveConfig(folder, cfg.ServerURL, cfg.TallyHost, cfg.TallyPort,
                             cfg.DismissedUpdateVersion);
        !st)
      return fail(st.error());
    return cfg;
  }
  auto cfg = decodeConfig(*text);
  if (!cfg) return fail(wrap(fmt::format("parse {}", path), cfg.error()));
  applyDefaults(*cfg);
  return cfg;
}

Status SaveConfig(const std::string& folder, const std::string& serverURL,
                  const std::string& tallyHost, int tallyPort,
                  const std::string& dismissedUpdateVersion) {
  if (auto st = makeDirs(folder, 0700); !st) return fail(wrap("create config dir", st.error()));
  std::string data = encodeConfig({serverURL, tallyHost, tallyPort, dismissedUpdateVersion});
  if (auto st = writeFileAtomic(folder + "/config.json", data); !st)
    return fail(wrap("write config", st.error()));
  return {};
}

}  // namespace tavrix::store
