// Start at login. On Linux through an XDG autostart entry: a .desktop file
// in $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) that the session
// runs when the user logs in. On Windows through a value named after the
// entry's id under HKEY_CURRENT_USER's Run key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrix {

struct AutostartEntry {
  std::string id;                    // the file's name without ".desktop"
  std::string name;                  // Name=
  std::string comment;               // Comment=
  std::vector<std::string> command;  // Exec=: the program's absolute path, then its arguments
};

// One Exec argument: quoted per the Desktop Entry specification when it
// holds a reserved character, "%" doubled, then escaped as a string value
// (so a backslash inside quotes takes four).
std::string execArgument(std::string_view arg);

// The whole file.
std::string desktopEntry(const AutostartEntry& e);

// Where the entry with this id lives; fails when neither XDG_CONFIG_HOME
// nor HOME is set.
Result<std::string> autostartPath(const std::string& id);

// The Windows command line of the entry's command.
std::string runCommandLine(const AutostartEntry& e);

// Writes the entry (on Linux the file, atomically, creating its folder);
// removing an entry that is not there succeeds.
Status writeAutostart(const AutostartEntry& e);
Status removeAutostart(const std::string& id);

}  // namespace tavrix
