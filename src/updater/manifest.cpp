/*
 * Finds the manifest address, downloads the text and turns it into a Manifest. Fetch takes the
 * address from its caller, reads a bounded body and hands it to parseManifest. Each error it
 * returns names the step that failed.
 */
#include <cstdlib>

#include "base/env.h"
#include "base/text.h"
#include "net/http.h"
#include "net/status.h"
#include "updater/updater.h"

#ifndef TAVRIX_DOWNLOAD_BASE
// Must be a string literal without a final slash, since the paths below are joined to it at
// compile time.
#define TAVRIX_DOWNLOAD_BASE "https://downloads.tavrix.io"
#endif

namespace tavrix::updater {

const char* const DownloadPageURL = TAVRIX_DOWNLOAD_BASE "/";

namespace {
const char* const kDefaultManifestURL = TAVRIX_DOWNLOAD_BASE "/latest.json";

tavrix::Status readRelease(const json& j, PlatformRelease& r) {
  return readRecord(j, "updater.PlatformRelease", r);
}
}  // namespace

std::string ResolveManifestURL() {
  if (auto v = getEnv("TAVRIX_UPDATE_MANIFEST_URL")) {
    std::string_view t = trimSpace(*v);
    // A variable that holds only white space counts as unset.
    if (!t.empty()) return std::string(t);
  }
  return kDefaultManifestURL;
}

Result<Manifest> parseManifest(std::string_view text) {
  auto j = parseJSON(text);
  if (!j) return fail(j.error());
  Manifest m;
  // Problems noted through f come out at f.status() below, after the platforms are read; a broken
  // entry returns its own error sooner.
  JsonFields f(*j, "updater.Manifest");
  f.integer("schema", m.Schema);
  if (const json* p = f.raw("platforms")) {
    if (!p->is_object()) {
      f.fail("platforms", "map[string]updater.PlatformRelease", *p);
    } else {
      for (auto it = p->begin(); it != p->end(); ++it) {
        PlatformRelease r;
        // A null entry is kept as a release with default fields and is not an error.
        if (it.value().is_null()) {
          m.Platforms[it.key()] = r;
          continue;
        }
        if (auto st = readRelease(it.value(), r); !st) return fail(st.error());
        m.Platforms[it.key()] = r;
      }
    }
  }
  if (auto st = f.status(); !st) return fail(st.error());
  return m;
}

Result<Manifest> Fetch(const Context& ctx, const std::string& url,
                       std::chrono::nanoseconds timeout) {
  auto req = net::Request::make("GET", url);
  if (!req) return fail(wrap("build manifest request", req.error()));
  req->setHeader("Accept", "application/json");

  net::TransportOptions opts;
  opts.useProxy = true;  // an ordinary web fetch: honour the user's proxy settings
  net::Client client(opts, timeout);
  auto resp = client.send(ctx, std::move(*req));
  if (!resp) return fail(wrap("fetch manifest", resp.error()));
  auto& body = resp->body;
  if (resp->status != 200) {
    (void)body->close();
    return fail(errorf("fetch manifest: unexpected status {}", net::statusLine(resp->status)));
  }
  std::string text;
  char buf[16 * 1024];
  // Limits memory: a longer body is cut at kMaxManifestBytes and parsed as it stands.
  while (text.size() < kMaxManifestBytes) {
    // The last read asks only for what is left: after 60000 of 65536 bytes, at most 5536.
    auto n = body->read(std::span(buf, std::min(sizeof buf, kMaxManifestBytes - text.size())));
    if (!n) {
      (void)body->close();
      return fail(wrap("read manifest", n.error()));
    }
    // A read of zero bytes means the end of the body.
    if (*n == 0) break;
    text.append(buf, *n);
  }
  (void)body->close();
  auto m = parseManifest(text);
  if (!m) return fail(wrap("parse manifest", m.error()));
  return m;
}

}  // namespace tavrix::updater
