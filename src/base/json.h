// JSON helpers over nlohmann::json with the conventions of the program's
// files and peers: output keeps key order and escapes <, > and & as \u003c,
// \u003e, \u0026; input matches keys without regard to case, ignores unknown
// keys, leaves fields alone for absent keys and null, and reports a value of
// the wrong type as an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace tavrix {

using json = nlohmann::ordered_json;

// Serialises j compactly (indent < 0) or with `indent` spaces, no trailing
// newline, with the HTML-safe escapes.
std::string marshalJSON(const json& j, int indent = -1);

// Parses text; the error reads like "invalid character 'x' looking for …"
// closely enough to tell the user where the input broke.
Result<json> parseJSON(std::string_view text);

// Finds key in an object: exact match first, then a case-insensitive one.
const json* findKey(const json& obj, std::string_view key);

// Reads typed fields out of one JSON object, remembering the first error.
//   JsonFields f(j, "Config");
//   f.str("serverUrl", cfg.serverURL);
//   if (auto st = f.status(); !st) ...
class JsonFields {
 public:
  JsonFields(const json& j, std::string_view record);

  void str(std::string_view key, std::string& out);
  void integer(std::string_view key, int64_t& out);
  void integer(std::string_view key, int& out);
  void number(std::string_view key, double& out);
  void boolean(std::string_view key, bool& out);
  // The raw value when present and not null (nested records, lists).
  const json* raw(std::string_view key);

  Status status() const;
  // Records a type error for key from a nested decoder.
  void fail(std::string_view key, std::string_view want, const json& got);

 private:
  const json* lookup(std::string_view key);
  void outOfRange(std::string_view key, const json& got);
  const json& j_;
  std::string record_;
  std::optional<Error> err_;
};

// "string", "number", "object", … as the decoder names JSON kinds.
std::string jsonKind(const json& j);

}  // namespace tavrix
