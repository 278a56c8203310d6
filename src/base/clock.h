// Calendar fields of a moment, in local time or UTC.
#pragma once

#include <ctime>

namespace tavrix {

std::tm localTm(std::time_t t);
std::tm utcTm(std::time_t t);

}  // namespace tavrix
