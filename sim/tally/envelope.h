// What the simulator reads from a request envelope.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix::sim {

struct Envelope {
  // Text of elements by parent and name ("HEADER/ID", "STATICVARIABLES/SVFROMDATE"),
  // first occurrence, entities decoded.
  std::map<std::string, std::string> fields;
  std::string collectionName;  // NAME attribute of COLLECTION

  std::string get(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
  bool has(const std::string& key) const { return fields.contains(key); }
};

// Nullopt when the body is not well-formed XML.
std::optional<Envelope> parseEnvelope(std::string_view body);

}  // namespace tavrix::sim
