// The spool folder's entries, as the trimming and clearing passes see them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrix::store {

struct SpoolEntry {
  std::string path;
  int64_t size = 0;
  timespec mtime{};
  bool file = false;
};

// Every entry of the folder, files or not; entries that vanish or cannot be
// looked at between the listing and the look are skipped.
Result<std::vector<SpoolEntry>> listSpool(const std::string& dir);

}  // namespace tavrix::store
