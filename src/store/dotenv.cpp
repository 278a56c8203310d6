#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/env.h"
#include "base/mutex.h"
#include "base/text.h"
#include "store/config.h"

namespace tavrix::store {

namespace {

constexpr size_t kMaxLine = 65536;  // a line and its line end must fit

// Names this process took from a .env file, so the start-up log can say
// where a setting came from.
Mutex setMu;
std::set<std::string, std::less<>> setByDotEnv GUARDED_BY(setMu);

void applyLine(std::string_view line) {
  line = trimSpace(line);
  if (line.empty() || line[0] == '#') return;
  if (hasPrefix(line, "export ")) line.remove_prefix(7);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string key(trimSpace(line.substr(0, eq)));
  std::string_view value = trimSpace(line.substr(eq + 1));
  size_t a = value.find_first_not_of("\"'");
  value = a == std::string_view::npos ? std::string_view()
                                      : value.substr(a, value.find_last_not_of("\"'") - a + 1);
  // setenv cannot take a name with "=" or NUL; such a line cannot name a variable.
  if (key.empty() || key.find('\0') != std::string::npos) return;
  if (getEnv(key)) return;
  if (!setEnv(key, std::string(value), false)) return;
  MutexLock lock(setMu);
  setByDotEnv.insert(key);
}

// Drops user name and password, query and fragment: a URL in a log line
// must carry no secret.
std::string redactURL(std::string_view url) {
  size_t scheme = url.find("://");
  size_t hostAt = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("?#", hostAt);
  std::string_view head = url.substr(0, end);
  size_t pathAt = head.find('/', hostAt);
  std::string_view authority = head.substr(
      hostAt, pathAt == std::string_view::npos ? std::string_view::npos : pathAt - hostAt);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    return std::string(head.substr(0, hostAt)) + std::string(head.substr(hostAt + at + 1));
  }
  return std::string(head);
}

}  // namespace

void LoadDotEnv(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  std::string line;
  int c;
  bool ended = false;
  while (!ended) {
    line.clear();
    for (;;) {
      c = std::fgetc(f);
      if (c == EOF) {
        ended = true;
        break;
      }
      if (c == '\n') break;
      line += static_cast<char>(c);
      if (line.size() + 1 > kMaxLine) {
        // Too long to be a line of ours: stop, keeping what was applied.
        std::fclose(f);
        return;
      }
    }
    if (ended && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    applyLine(line);
  }
  std::fclose(f);
}

std::string describeServerURLSource(const std::string& url) {
  if (url == DefaultServerURL) return {};
  std::string where = "the settings";
  auto env = getEnv("TAVRIX_SERVER_URL");
  if (env && trimSpace(*env) == url) {
    MutexLock lock(setMu);
    where = setByDotEnv.contains("TAVRIX_SERVER_URL") ? "TAVRIX_SERVER_URL in a .env file"
                                                      : "TAVRIX_SERVER_URL in the environment";
  }
  return fmt::format("server URL {} (from {}, not the built-in default)", quote(redactURL(url)),
                     where);
}

}  // namespace tavrix::store
