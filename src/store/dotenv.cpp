#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "store/config.h"

namespace tavrix::store {

namespace {

constexpr size_t kMaxLine = 65536;  // a line and its line end must fit

void applyLine(std::string_view line) {
  line = trimSpace(line);
  if (line.empty() || line[0] == '#') return;
  if (hasPrefix(line, "export ")) line.remove_prefix(7);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string key(trimSpace(line.substr(0, eq)));
  std::string_view value = trimSpace(line.substr(eq + 1));
  size_t a = value.find_first_not_of("\"'");
  value = a == std::string_view::npos ? std::string_view() : value.substr(a, value.find_last_not_of("\"'") - a + 1);
  // setenv cannot take a name with "=" or NUL; such a line cannot name a variable.
  if (key.empty() || key.find('\0') != std::string::npos) return;
  if (std::getenv(key.c_str()) != nullptr) return;
  ::setenv(key.c_str(), std::string(value).c_str(), 0);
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

}  // namespace tavrix::store
