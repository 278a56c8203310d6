/*
 * Fetches the release manifest, logs a failed fetch and goes on without one, then lets Decide
 * weigh it against this build; the session's dismissed version is consulted only when the outcome
 * is "optional".
 */
#include "app/update_check.h"

#include <optional>
#include <string>

#include "applog/log.h"
#include "base/context.h"
#include "buildinfo/buildinfo.h"

namespace tavrix {

updater::Status checkForUpdate(Session& session) {
  std::optional<updater::Manifest> manifest;
  auto m = updater::Fetch(Context::background(), updater::ResolveManifestURL());
  if (m)
    manifest = std::move(*m);
  else
    applog::logf("update check: {}", m.error());
  updater::Status s = updater::Decide(buildinfo::Version, manifest, updater::Platform);
  if (s.state == "optional") {
    std::string dismissed = session.dismissedUpdate();
    s.dismissed = !dismissed.empty() && dismissed == s.latestVersion;
  }
  return s;
}

}  // namespace tavrix
