/*
 * Gives out Tally clients and handshake results built from a copy of the stored address. The
 * address is copied out before the Tally lock is taken, so neither of the two locks is held while
 * waiting for the other. A handshake that is slow to answer therefore holds up status() but not
 * address().
 */
#include "app/services/tally_link.h"

#include "applog/log.h"
#include "tally/normalize.h"

namespace tavrix {

namespace {

tally::Client newClient(const TallyLink::Address& a, Duration exportTimeout) {
  if (exportTimeout > Duration::zero())
    return tally::New(a.host, a.port, {tally::WithExportTimeout(exportTimeout)});
  return tally::New(a.host, a.port);
}

}  // namespace

TallyLink::TallyLink(Duration exportTimeout) : exportTimeout_(exportTimeout) {}

TallyLink::Address TallyLink::address() const {
  MutexLock lock(addrMu_);
  return address_;
}

void TallyLink::setAddress(Address a) {
  MutexLock lock(addrMu_);
  address_ = std::move(a);
}

Result<tally::HandshakeResult> TallyLink::configure(
    const std::string& input, int port, const std::function<Status(const Address&)>& save) {
  auto host = tally::NormalizeHost(input);
  if (!host) return fail(host.error());
  if (auto st = tally::ValidatePort(port); !st) return fail(st.error());
  Address a{*host, port};
  {
    MutexLock lock(addrMu_);
    if (auto st = save(a); !st) return fail(st.error());
    address_ = a;
  }
  // Uses the local copy rather than address(), which another caller may have changed since the
  // lock was released.
  return handshake(a);
}

tally::HandshakeResult TallyLink::handshake() { return handshake(address()); }

tally::HandshakeResult TallyLink::handshake(const Address& a) {
  MutexLock lock(tallyMu_);
  tally::HandshakeResult r = newClient(a, exportTimeout_).Handshake(Context::background());
  // Compared before status_ is overwritten; a new detail under the same status is not logged.
  if (r.status != status_.status) {
    applog::logf("tally: {} at {}:{} ({})", r.status, a.host, a.port, r.detail);
  }
  status_ = r;
  return r;
}

tally::HandshakeResult TallyLink::status() const {
  MutexLock lock(tallyMu_);
  return status_;
}

std::shared_ptr<const tally::Client> TallyLink::client() const {
  return std::make_shared<const tally::Client>(newClient(address(), exportTimeout_));
}

}  // namespace tavrix
