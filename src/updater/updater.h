// The release manifest and the decision whether an update is offered or
// required. Nothing from the manifest is ever run, downloaded or opened: the
// only page the agent opens is the fixed download page.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace tavrix::updater {

struct PlatformRelease {
  std::string Version;
  std::string MinimumVersion;
  std::string URL;     // read, never used
  std::string SHA256;  // read, never used
  int64_t Size = 0;
  std::string ReleasedAt;
  std::string Notes;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("version", r.Version);
    v("minimumVersion", r.MinimumVersion);
    v("url", r.URL);
    v("sha256", r.SHA256);
    v("size", r.Size);
    v("releasedAt", r.ReleasedAt);
    v("notes", r.Notes);
  }
};

struct Manifest {
  int64_t Schema = 0;
  std::map<std::string, PlatformRelease> Platforms;
};

// "up-to-date", "optional", "blocked" or "unknown".
using State = std::string;

struct Status {
  State state = "up-to-date";
  std::string currentVersion;
  std::string latestVersion;
  std::string minimumVersion;
  std::string notes;
  std::string releasedAt;
  int64_t size = 0;
  bool dismissed = false;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("state", r.state);
    v("currentVersion", r.currentVersion);
    v("latestVersion", r.latestVersion);
    v("minimumVersion", r.minimumVersion);
    v("notes", r.notes);
    v("releasedAt", r.releasedAt);
    v("size", r.size);
    v("dismissed", r.dismissed);
  }
};
void to_json(json& j, const Status& s);

// The platform whose manifest entry this build looks up.
extern const char* const Platform;
// The fixed download page the agent may open.
extern const char* const DownloadPageURL;

constexpr std::chrono::seconds kFetchTimeout{10};
constexpr size_t kMaxManifestBytes = size_t{64} * 1024;

// TAVRIX_UPDATE_MANIFEST_URL trimmed when set, else the built-in URL.
std::string ResolveManifestURL();

// GETs the manifest with only an Accept header; `timeout` bounds the whole
// exchange.
Result<Manifest> Fetch(const Context& ctx, const std::string& url,
                       std::chrono::nanoseconds timeout = kFetchTimeout);

Result<Manifest> parseManifest(std::string_view text);

Status Decide(const std::string& current, const std::optional<Manifest>& manifest,
              const std::string& platform);

}  // namespace tavrix::updater
