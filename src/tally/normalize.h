// Checks of the Tally address the user types.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrix::tally {

// The host to save: scheme, path, query and fragment removed, letter case
// kept. Refuses an empty host and one with a port (or an IPv6 literal).
Result<std::string> NormalizeHost(std::string_view input);

// Ports 1 to 65535.
Status ValidatePort(int port);

}  // namespace tavrix::tally
