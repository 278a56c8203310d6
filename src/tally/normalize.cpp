/*
 * Reduces a typed address to its bare host and checks port numbers, returning a message for the
 * user on refusal.
 */
#include "tally/normalize.h"

#include "base/text.h"

namespace tavrix::tally {

Result<std::string> NormalizeHost(std::string_view input) {
  std::string_view s = trimSpace(input);
  std::string lower = toLowerASCII(s.substr(0, 8));
  if (hasPrefix(lower, "http://")) {
    s.remove_prefix(7);
  } else if (hasPrefix(lower, "https://")) {
    s.remove_prefix(8);
  }
  // Cut before the colon check, so "host/a:b" gives "host".
  if (size_t cut = s.find_first_of("/?#"); cut != std::string_view::npos) s = s.substr(0, cut);
  s = trimSpace(s);
  if (s.empty()) return fail("enter a host name or IP address");
  if (s.find(':') != std::string_view::npos)
    return fail("enter the port in the port field, not in the host");
  return std::string(s);
}

Status ValidatePort(int port) {
  if (port < 1 || port > 65535) return fail("port must be between 1 and 65535");
  return {};
}

}  // namespace tavrix::tally
