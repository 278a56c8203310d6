// The page, built from frontend/ when the program is built and compiled
// into the executable: the shells serve it from here and never read it from
// disk at run time.
#pragma once

#include <span>
#include <string_view>

namespace tavrix::assets {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
  std::string_view mime;  // the Content-Type to serve it with
  std::string_view data;
};

// Every file of the page, sorted by path.
std::span<const Asset> all();

// The file at a URL path; "/" is the page itself. Null when there is none.
// The query and fragment must already be stripped.
const Asset* find(std::string_view path);

}  // namespace tavrix::assets
