// For tests: a phase or pass compares with, and prints as, the name the
// page and the database see, so an expectation reads as what was sent.
#pragma once

#include <ostream>
#include <string_view>

#include "app/sync/lifecycle.h"

namespace tavrix::sync {

inline bool operator==(Phase p, std::string_view name) { return nameOf(p) == name; }
inline bool operator==(Pass p, std::string_view name) { return nameOf(p) == name; }
inline void PrintTo(Phase p, std::ostream* os) { *os << '"' << nameOf(p) << '"'; }
inline void PrintTo(Pass p, std::ostream* os) { *os << '"' << nameOf(p) << '"'; }

}  // namespace tavrix::sync
