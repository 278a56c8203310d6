// TallyLink: the one way to Tally. It keeps the address in force and the
// last handshake, builds every Tally client (with the export options) and
// holds the Tally lock, so handshakes, counters and exports never overlap.
//
// Thread safety: every method may be called from any thread. addrMu_ guards
// the address and is held while a new address is saved, so the settings file
// and the address in force agree; tallyMu_ is the Tally lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "tally/client.h"

namespace tavrix {

class TallyLink {
 public:
  struct Address {
    std::string host;
    int port = 0;
  };

  // exportTimeout zero: the client's own default.
  explicit TallyLink(Duration exportTimeout = Duration::zero());

  Address address() const;
  // At start-up, before any other call.
  void setAddress(Address a);
  // Checks input (a host name, address or URL) and port, writes them with
  // save and takes them, then shakes hands there. A bad address or a failed
  // save changes nothing and shakes no hands; the new address stays
  // whatever the handshake finds.
  Result<tally::HandshakeResult> configure(const std::string& input, int port,
                                           const std::function<Status(const Address&)>& save);

  // One handshake with the address in force (or a), holding the Tally lock;
  // logs each change of status.
  tally::HandshakeResult handshake();
  tally::HandshakeResult handshake(const Address& a);
  // The last handshake's result.
  tally::HandshakeResult status() const;

  // A new client for the address in force, with the export options.
  std::shared_ptr<const tally::Client> client() const;

  // The Tally lock: held from an export request until its spool file is
  // closed, and around every other request.
  Mutex& tallyMutex() RETURN_CAPABILITY(tallyMu_) { return tallyMu_; }

 private:
  Duration exportTimeout_;
  mutable Mutex addrMu_;
  Address address_ GUARDED_BY(addrMu_);
  mutable Mutex tallyMu_;
  tally::HandshakeResult status_ GUARDED_BY(tallyMu_);
};

}  // namespace tavrix
