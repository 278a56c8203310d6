/*
 * Builds errors as nodes that copies share, and walks the cause links to test identity. Wrapping
 * puts the cause's text into the new message and also links the cause, so reading needs one node
 * while matching follows the chain.
 */
#include "base/error.h"

#include <cctype>
#include <cstring>

namespace tavrix {

Error Error::sentinel(std::string text) { return make(std::move(text)); }

Error Error::make(std::string text) {
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  return Error(std::move(n));
}

Error Error::withCause(std::string text, Error cause) {
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  n->cause = std::make_shared<const Error>(std::move(cause));
  return Error(std::move(n));
}

Error Error::withPayload(std::string text, std::any payload, const Error* alias) {
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  n->payload = std::move(payload);
  // Sharing the sentinel's own node, not a copy of it, lets is() match by pointer.
  if (alias != nullptr) n->alias = alias->node_;
  return Error(std::move(n));
}

bool Error::is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_ == target.node_) return true;
    if (e->node_->alias && e->node_->alias == target.node_) return true;
  }
  return false;
}

Error wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.text();
  return Error::withCause(std::move(text), cause);
}

const Error Cancelled = Error::sentinel("context canceled");
const Error DeadlineExceeded = Error::sentinel("context deadline exceeded");

Error errnoError(int err) {
  std::string s = std::strerror(err);
  // tolower is undefined for a negative char other than EOF, hence the cast to unsigned char
  // first.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return Error::withPayload(std::move(s), Errno{err});
}

int errnoOf(const Error& err) {
  const auto* e = err.as<Errno>();
  return e != nullptr ? e->code : 0;
}

Error errnoError(std::string_view op, std::string_view path, int err) {
  Error inner = errnoError(err);
  // Keeping inner as the cause lets errnoOf find the code, since this outer node has no payload.
  return Error::withCause(fmt::format("{} {}: {}", op, path, inner.text()), inner);
}

}  // namespace tavrix
