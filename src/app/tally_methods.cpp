/*
 * Reads, changes and tests the address at which Tally is reached. The configuration is guarded by
 * mu and the last known status by tallyMu; the handshake runs with mu released, so a slow Tally
 * does not block readers of the configuration.
 */
#include "app/app.h"
#include "applog/log.h"
#include "tally/normalize.h"

namespace tavrix {

void to_json(json& j, const TallyConfig& v) { j = writeRecord(v); }

TallyConfig App::GetTallyConfig() {
  std::lock_guard lock(mu);
  return {cfg.TallyHost, cfg.TallyPort};
}

tally::HandshakeResult App::CheckTallyConnection() {
  std::string host;
  int port = 0;
  {
    std::lock_guard lock(mu);
    host = cfg.TallyHost;
    port = cfg.TallyPort;
  }
  return tallyHandshake(host, port);
}

Result<tally::HandshakeResult> App::SetTallyConfig(const std::string& input, int port) {
  auto host = tally::NormalizeHost(input);
  if (!host) return fail(host.error());
  if (auto st = tally::ValidatePort(port); !st) return fail(st.error());
  {
    std::lock_guard lock(mu);
    if (auto st = requireStarted(); !st) return fail(st.error());
    // The file is written before the fields in memory change, so a failed save leaves the old
    // address in both uses.
    if (auto st =
            store::SaveConfig(configDir, cfg.ServerURL, *host, port, cfg.DismissedUpdateVersion);
        !st) {
      return fail(st.error());
    }
    cfg.TallyHost = *host;
    cfg.TallyPort = port;
  }
  // The new address stays saved whatever the handshake finds.
  return tallyHandshake(*host, port);
}

tally::HandshakeResult App::tallyHandshake(const std::string& host, int port) {
  // Held for the whole handshake: calls run one by one, and each compares its status with the one
  // just before it.
  std::lock_guard lock(tallyMu);
  tally::HandshakeResult r = tally::New(host, port).Handshake(Context::background());
  if (r.status != tallyStatus.status) {
    applog::logf("tally: {} at {}:{} ({})", r.status, host, port, r.detail);
  }
  tallyStatus = r;
  return r;
}

}  // namespace tavrix
