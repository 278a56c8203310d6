// The client's two paths, which its public calls are built on, and its
// error-answer decoder: private, reached by its tests and fuzz target alone.
#pragma once

#include <utility>

#include "cloudapi/client.h"

namespace tavrix::cloudapi {

class ClientTestPeer {
 public:
  explicit ClientTestPeer(Client& c) : c_(c) {}
  template <class... A>
  auto doJSON(A&&... a) {
    return c_.doJSON(std::forward<A>(a)...);
  }
  template <class... A>
  auto newRawRequest(A&&... a) {
    return c_.newRawRequest(std::forward<A>(a)...);
  }
  template <class... A>
  auto sendRaw(A&&... a) {
    return c_.sendRaw(std::forward<A>(a)...);
  }
  static Error decodeAPIError(net::Response& resp) { return Client::decodeAPIError(resp); }

 private:
  Client& c_;
};

}  // namespace tavrix::cloudapi
