/*
 * Reads string lists and string-to-integer maps from JSON for FieldReader. A value of the wrong
 * type is passed to the fail method of f_ and reading of that field stops, leaving status() to
 * report it.
 */
#include "base/fields.h"

namespace tavrix {

void FieldReader::operator()(std::string_view key, std::optional<std::vector<std::string>>& out,
                             FieldOption /*opt*/) {
  const json* v = f_.raw(key);
  if (v == nullptr) return;
  if (!v->is_array()) {
    f_.fail(key, "[]string", *v);
    return;
  }
  std::vector<std::string> list;
  for (const json& item : *v) {
    if (!item.is_string()) {
      f_.fail(key, "string", item);
      return;
    }
    list.push_back(item.get<std::string>());
  }
  // Assigned only after every item passed, so a bad item leaves out as it was.
  out = std::move(list);
}

void FieldReader::operator()(std::string_view key, std::map<std::string, int64_t>& out,
                             FieldOption /*opt*/) {
  const json* v = f_.raw(key);
  if (v == nullptr) return;
  if (!v->is_object()) {
    f_.fail(key, "map[string]int", *v);
    return;
  }
  for (const auto& [name, count] : v->items()) {
    if (!count.is_number_integer()) {
      f_.fail(key, "map[string]int", count);
      return;
    }
    // Entries are added to what out already holds, and those read before a bad count stay.
    out[name] = count.get<int64_t>();
  }
}

}  // namespace tavrix
