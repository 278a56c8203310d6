// HTTP status lines as peers and messages print them ("404 Not Found").
#pragma once

#include <string>

namespace tavrix::net {

// The standard reason phrase of code, or "" when it has none.
std::string statusText(int code);
// "404 Not Found"; "599" for a code without a phrase.
std::string statusLine(int code);

}  // namespace tavrix::net
