/*
 * Builds the texts and the path used to start a program at login, without touching disk or
 * registry. The desktop file and the Windows command line quote arguments by different rules, so
 * each has its own helper.
 */
#include "app/autostart.h"

#include <cstdlib>

namespace tavrix {

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Escapes of the string value type, applied after the quoting.
std::string escapeValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Windows' own quoting of one argument, as CommandLineToArgvW reads it.
std::string quoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote. One backslash and a quote become
    // three backslashes and the quote; before other characters the run is copied unchanged.
    out.append(c == '"' ? (slashes * 2) + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

}  // namespace

std::string execArgument(std::string_view arg) {
  std::string quoted;
  // An empty argument needs quotes too, or it would vanish from the line.
  bool needsQuotes = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (needsQuotes) quoted += '"';
  for (char c : arg) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    // For a\b this gives "a\\b", and escapeValue doubles each backslash again to "a\\\\b". Without
    // the quotes, 50% just becomes 50%%.
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (needsQuotes) quoted += '"';
  return escapeValue(quoted);
}

std::string desktopEntry(const AutostartEntry& e) {
  std::string exec;
  for (const std::string& arg : e.command) {
    if (!exec.empty()) exec += ' ';
    exec += execArgument(arg);
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escapeValue(e.name) + "\nComment=" + escapeValue(e.comment) + "\nExec=" + exec +
         "\nIcon=" + e.id + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<std::string> autostartPath(const std::string& id) {
  std::string base;
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
    base = std::string(h) + "/.config";
  } else {
    return fail("neither $XDG_CONFIG_HOME nor $HOME is defined");
  }
  return base + "/autostart/" + id + ".desktop";
}

std::string runCommandLine(const AutostartEntry& e) {
  std::string line;
  for (const auto& arg : e.command) {
    if (!line.empty()) line += ' ';
    line += quoteArgument(arg);
  }
  return line;
}

}  // namespace tavrix
