/*
 * Turns times into the text kept in sync.db and back. Formatting goes through civil UTC fields.
 * Parsing moves a Cursor once from left to right over date, time, optional fraction and optional
 * zone, then lets fromCivilUTC judge the fields and applies the offset last. Each refusal gives
 * the same error, quoting the full input.
 */
#include "store/db/timestamp.h"

#include <fmt/format.h>

#include "base/text.h"

namespace tavrix::store {

namespace {

// A left-to-right reader over the text; every take* fails softly.
struct Cursor {
  std::string_view s;
  size_t i = 0;

  bool done() const { return i == s.size(); }
  bool take(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Takes exactly n digits, or fails and leaves both i and out untouched.
  bool digits(size_t n, int& out) {
    // i never passes s.size(), so this unsigned difference cannot wrap.
    if (s.size() - i < n) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
  }
  // One to nine digits after the dot, scaled to nanoseconds.
  bool fraction(int& nanos) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) v = v * 10 + (s[i++] - '0');
    // Refuses a dot without digits, and a tenth digit, which is not rounded away.
    if (i == start || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return false;
    // For ".25", v is 25 after two digits; seven more factors of ten make 250000000 ns.
    for (size_t k = i - start; k < 9; ++k) v *= 10;
    nanos = v;
    return true;
  }
  // "+hhmm", "+hh:mm" or "Z"; the offset east of UTC in minutes.
  bool offset(int& minutes) {
    if (take('Z')) {
      minutes = 0;
      return true;
    }
    int sign = 0;
    if (take('+'))
      sign = 1;
    else if (take('-'))
      sign = -1;
    int h = 0;
    int m = 0;
    if (sign == 0 || !digits(2, h)) return false;
    // The colon is optional, so the result is ignored: "+05:30" and "+0530" both give 330.
    take(':');
    if (!digits(2, m) || m > 59) return false;
    minutes = sign * (h * 60 + m);
    return true;
  }
};

}  // namespace

std::string formatStoredTime(SysTime t) {
  CivilTime c = toCivilUTC(t);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{} +0000 UTC", c.year, c.month,
                     c.day, c.hour, c.minute, c.second, formatFraction(c.nanosecond));
}

Result<SysTime> parseStoredTime(std::string_view text) {
  auto bad = [&] { return fail(errorf("parse time {}: not a stored time stamp", quote(text))); };
  Cursor cur{text};
  CivilTime c;
  if (!cur.digits(4, c.year) || !cur.take('-') || !cur.digits(2, c.month) || !cur.take('-') ||
      !cur.digits(2, c.day) || !(cur.take(' ') || cur.take('T')) || !cur.digits(2, c.hour) ||
      !cur.take(':') || !cur.digits(2, c.minute) || !cur.take(':') || !cur.digits(2, c.second))
    return bad();
  if (cur.take('.') && !cur.fraction(c.nanosecond)) return bad();

  int offsetMinutes = 0;
  // Text that ends here has no zone and counts as UTC.
  if (!cur.done()) {
    cur.take(' ');
    // A zone name alone, such as "UTC", fails here.
    if (!cur.offset(offsetMinutes)) return bad();
    // A zone abbreviation may follow the numeric offset; the offset rules.
    if (cur.take(' ')) {
      if (cur.done()) return bad();
      while (!cur.done()) {
        char ch = cur.s[cur.i++];
        bool zoneChar = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '+' ||
                        ch == '-' || (ch >= '0' && ch <= '9');
        if (!zoneChar) return bad();
      }
    }
    if (!cur.done()) return bad();
  }
  auto t = fromCivilUTC(c);
  if (!t) return bad();
  // Local time east of UTC is ahead, so the offset is subtracted: 15:00:15 +05:30 becomes
  // 09:30:15.
  return *t - std::chrono::minutes{offsetMinutes};
}

}  // namespace tavrix::store
