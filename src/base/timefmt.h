// Date-time texts in UTC. Records that cross to the page carry RFC 3339
// with a trimmed fraction ("2024-05-01T09:30:15.25Z"), the form Go's
// RFC3339Nano layout gives; the civil parts serve the other stored forms.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace tavrix {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// A UTC date and time of day broken into fields.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;  // 0..999,999,999
};

CivilTime toCivilUTC(SysTime t);
// Fails when a field is out of range or the date does not exist.
Result<SysTime> fromCivilUTC(const CivilTime& c);

// "" for 0, else "." and up to nine digits without trailing zeros (".25").
std::string formatFraction(int nanosecond);

// "2024-05-01T09:30:15.25Z".
std::string formatRFC3339Nano(SysTime t);

}  // namespace tavrix
