// The settings files as the agent reads them at start: config.json (first
// byte even) or preferences.json (odd), the rest being the file. A file
// that reads gives complete settings, and what SaveConfig writes of them
// reads back the same.
#include "store/config.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/temp_dir.h"
#include "store/preferences.h"

using namespace tavrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& dir = fuzzDir();

  if (data[0] % 2 == 1) {
    writeWhole(dir + "/preferences.json", file);
    if (auto p = store::LoadPreferences(dir)) {
      FUZZ_CHECK(store::validAutoSyncMinutes(p->AutoSyncMinutes));
    }
    return 0;
  }

  writeWhole(dir + "/config.json", file);
  auto cfg = store::LoadConfig(dir);
  if (!cfg) return 0;
  FUZZ_CHECK(!cfg->ServerURL.empty() && !cfg->TallyHost.empty() && cfg->TallyPort != 0);
  FUZZ_CHECK(store::SaveConfig(dir, cfg->ServerURL, cfg->TallyHost, cfg->TallyPort,
                               cfg->DismissedUpdateVersion)
                 .has_value());
  auto again = store::LoadConfig(dir);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->ServerURL == cfg->ServerURL && again->TallyHost == cfg->TallyHost &&
             again->TallyPort == cfg->TallyPort &&
             again->DismissedUpdateVersion == cfg->DismissedUpdateVersion);
  return 0;
}
