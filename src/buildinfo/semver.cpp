/*
 * Cleans up, parses and orders version texts such as v1.2.3-rc.1+b.5. Parsing checks the parts and
 * keeps them as text, and the comparison relies on those checks when it ranks numbers by their
 * length. isDev normalizes its input before parsing, while compareSemver parses its arguments as
 * given.
 */
#include <algorithm>

#include "base/text.h"
#include "buildinfo/buildinfo.h"

namespace tavrix::buildinfo {

namespace {

bool isDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Refuses leading zeros: 0 and 10 pass, 01 does not. compareNum depends on this.
bool isNum(std::string_view s) { return isDigits(s) && (s.size() == 1 || s[0] != '0'); }

bool isIdent(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part,
// which the callers' checks then refuse. The views point into s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? p : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

// -1, 0 or 1 as a sorts before, with or after b.
int compareText(std::string_view a, std::string_view b) {
  if (a < b) return -1;
  return a > b ? 1 : 0;
}

// Without leading zeros the longer number is the larger, so 2 ranks below 11 although its text
// sorts after it. Nothing is converted, so a number of any length cannot overflow.
int compareNum(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return compareText(a, b);
}

int comparePrerelease(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;  // a release outranks its pre-releases
  }
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    bool an = isDigits(a[i]);
    bool bn = isDigits(b[i]);
    int c;
    if (an && bn)
      c = compareNum(a[i], b[i]);
    else if (an != bn)
      c = an ? -1 : 1;  // numeric identifiers rank lower
    else
      c = compareText(a[i], b[i]);
    if (c != 0) return c;
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: alpha comes before
  // alpha.1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// Only a leading digit gets a "v" put before it; "dev" and "V1.2.3" are merely trimmed, and
// parsing then refuses them.
std::string Normalize(std::string_view v) {
  std::string_view t = trimSpace(v);
  if (!t.empty() && t[0] >= '0' && t[0] <= '9') return "v" + std::string(t);
  return std::string(t);
}

bool isDev(std::string_view v) {
  if (v == "dev") return true;
  return !parseSemver(Normalize(v)).has_value();
}

std::optional<SemVer> parseSemver(std::string_view v) {
  if (v.empty() || v[0] != 'v') return std::nullopt;
  v.remove_prefix(1);
  SemVer out;
  std::string_view core = v;
  std::string_view pre;
  std::string_view build;
  // The "+" is looked for first because build text may itself contain "-": v1.2.3+b-5 has no
  // pre-release.
  if (size_t p = v.find('+'); p != std::string_view::npos) {
    build = v.substr(p + 1);
    core = v.substr(0, p);
    for (auto id : split(build, '.'))
      if (!isIdent(id)) return std::nullopt;
    out.build = std::string(build);
  }
  if (size_t p = core.find('-'); p != std::string_view::npos) {
    pre = core.substr(p + 1);
    core = core.substr(0, p);
    for (auto id : split(pre, '.')) {
      // The leading-zero rule holds only for all-digit identifiers: "01" is refused, "0a" is
      // accepted.
      if (!isIdent(id) || (isDigits(id) && !isNum(id))) return std::nullopt;
      out.prerelease.emplace_back(id);
    }
  }
  auto nums = split(core, '.');
  if (nums.size() > 3) return std::nullopt;
  for (auto n : nums)
    if (!isNum(n)) return std::nullopt;
  // Pre-release and build parts only follow a full MAJOR.MINOR.PATCH.
  if (nums.size() < 3 && (!pre.empty() || v.find('-') != std::string_view::npos ||
                          v.find('+') != std::string_view::npos))
    return std::nullopt;
  out.major = std::string(nums[0]);
  out.minor = nums.size() > 1 ? std::string(nums[1]) : "0";
  out.patch = nums.size() > 2 ? std::string(nums[2]) : "0";
  return out;
}

// The first differing number decides, then the pre-release; build is left out. A text without its
// "v", such as 1.2.3, does not parse and so ranks below every version that does.
int compareSemver(std::string_view a, std::string_view b) {
  auto pa = parseSemver(a);
  auto pb = parseSemver(b);
  if (!pa || !pb) {
    if (!pa && !pb) return 0;
    return pa ? 1 : -1;
  }
  if (int c = compareNum(pa->major, pb->major)) return c;
  if (int c = compareNum(pa->minor, pb->minor)) return c;
  if (int c = compareNum(pa->patch, pb->patch)) return c;
  return comparePrerelease(pa->prerelease, pb->prerelease);
}

}  // namespace tavrix::buildinfo
