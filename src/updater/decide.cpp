/*
 * Compares the running version with the manifest entry for the platform. Development builds and
 * platforms without an entry keep the default up-to-date; a missing manifest, another schema or an
 * invalid latest version gives unknown.
 */
#include "buildinfo/buildinfo.h"
#include "updater/updater.h"

namespace tavrix::updater {

void to_json(json& j, const Status& s) { j = writeRecord(s); }

Status Decide(const std::string& current, const std::optional<Manifest>& manifest,
              const std::string& platform) {
  using buildinfo::compareSemver;
  using buildinfo::Normalize;
  auto valid = [](const std::string& v) { return buildinfo::parseSemver(v).has_value(); };

  Status s;
  s.currentVersion = current;
  if (buildinfo::isDev(current)) return s;
  if (!manifest || manifest->Schema != 1) {
    s.state = "unknown";
    return s;
  }
  auto it = manifest->Platforms.find(platform);
  if (it == manifest->Platforms.end()) return s;
  const PlatformRelease& rel = it->second;

  std::string latest = Normalize(rel.Version);
  if (!valid(latest)) {
    s.state = "unknown";
    return s;
  }
  s.latestVersion = latest;
  s.notes = rel.Notes;
  s.releasedAt = rel.ReleasedAt;
  s.size = rel.Size;

  std::string cur = Normalize(current);
  std::string min = Normalize(rel.MinimumVersion);
  bool haveMin = valid(min);
  // No one could reach a minimum above the latest release, so it is lowered: 3.0.0 with latest
  // 2.0.0 becomes 2.0.0.
  if (haveMin && compareSemver(min, latest) > 0) min = latest;
  if (haveMin) s.minimumVersion = min;

  // Tested first, because a version below the minimum is also below the latest.
  if (haveMin && compareSemver(cur, min) < 0)
    s.state = "blocked";
  else if (compareSemver(cur, latest) < 0)
    s.state = "optional";
  return s;
}

}  // namespace tavrix::updater
