// The settings file config.json in the per-user configuration folder, the
// optional ".env" file, and the environment override of the server URL.
#pragma once

#include <string>

#include "base/error.h"

namespace tavrix::store {

struct Config {
  std::string ServerURL;
  std::string TallyHost;
  int TallyPort = 0;
  std::string DismissedUpdateVersion;  // left out of the file when empty
};

// The cloud service used when neither the settings nor TAVRIX_SERVER_URL
// name one.
extern const char* const DefaultServerURL;

// $XDG_CONFIG_HOME (or $HOME/.config) + "/TavrixSyncAgent".
Result<std::string> DefaultConfigDir();

// TAVRIX_SERVER_URL trimmed when non-empty, else DefaultServerURL.
std::string ResolveServerURL();

// Fills empty or zero fields with their defaults.
void applyDefaults(Config& cfg);

// Reads config.json from folder; creates it with defaults when missing.
Result<Config> LoadConfig(const std::string& folder);

// Writes the complete file (0600; folders 0700). The write goes through a
// temporary file and a rename, so a crash never leaves half a file.
Status SaveConfig(const std::string& folder, const std::string& serverURL,
                  const std::string& tallyHost, int tallyPort,
                  const std::string& dismissedUpdateVersion);

// The exact bytes SaveConfig writes.
std::string encodeConfig(const Config& cfg);

// Sets variables from a ".env" file that are not already in the environment.
// Failures are silent.
void LoadDotEnv(const std::string& path);

// One line for the start-up log when `url` is not the built-in default:
// the URL without user name, password, query or fragment, and whether it
// came from TAVRIX_SERVER_URL in the environment, from a .env file, or
// from the settings. Empty for the default URL.
std::string describeServerURLSource(const std::string& url);

}  // namespace tavrix::store
