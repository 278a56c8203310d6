// Where the web shell's save dialog puts a file: the downloads folder,
// under the suggested name made safe, numbered when taken.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrix::webshell {

// Creates the folder if needed and reserves a new, empty file in it named
// after suggestedName ("report.csv", then "report (1).csv", "report (2).csv"
// …). Path separators and leading dots in the name are replaced, so the
// file always lands inside `folder`. Returns the reserved path.
Result<std::filesystem::path> reserveDownload(const std::filesystem::path& folder,
                                              std::string_view suggestedName);

// The user's Downloads folder, where saved files go.
std::string defaultDownloads();

}  // namespace tavrix::webshell
