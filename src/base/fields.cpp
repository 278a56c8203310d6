#include "base/fields.h"

namespace tavrix {

void FieldReader::operator()(std::string_view key, std::optional<std::vector<std::string>>& out,
                             FieldOption) {
  const json* v = f_.raw(key);
  if (v == nullptr) return;
  if (!v->is_array()) return f_.fail(key, "[]string", *v);
  std::vector<std::string> list;
  for (const json& item : *v) {
    if (!item.is_string()) return f_.fail(key, "string", item);
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
}

void FieldReader::operator()(std::string_view key, std::map<std::string, int64_t>& out,
                             FieldOption) {
  const json* v = f_.raw(key);
  if (v == nullptr) return;
  if (!v->is_object()) return f_.fail(key, "map[string]int", *v);
  for (const auto& [name, count] : v->items()) {
    if (!count.is_number_integer()) return f_.fail(key, "map[string]int", count);
    out[name] = count.get<int64_t>();
  }
}

}  // namespace tavrix
