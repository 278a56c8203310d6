/*
 * Compares the release manifest with this build, and forwards page-opening and quit requests to
 * the shell, dropping them while it is null.
 */
#include "app/app.h"
#include "applog/log.h"
#include "buildinfo/buildinfo.h"

namespace tavrix {

updater::Status App::CheckForUpdate() {
  std::optional<updater::Manifest> manifest;
  auto m = updater::Fetch(Context::background(), updater::ResolveManifestURL());
  if (m)
    manifest = std::move(*m);
  else
    applog::logf("update check: {}", m.error());

  updater::Status s = updater::Decide(buildinfo::Version, manifest, updater::Platform);
  if (s.state == "optional") {
    // Taken only now, so that other users of cfg need not wait for the network fetch.
    std::lock_guard lock(mu);
    s.dismissed =
        !cfg.DismissedUpdateVersion.empty() && cfg.DismissedUpdateVersion == s.latestVersion;
  }
  return s;
}

void App::OpenDownloadPage() {
  if (shell != nullptr) shell->openURL(updater::DownloadPageURL);
}

void App::QuitForUpdate() {
  if (shell != nullptr) shell->quit();
}

}  // namespace tavrix
