/*
 * Turns JSON into text and back, and decodes typed fields from one object. Each JsonFields getter
 * goes through lookup(), which finds the key and yields nothing for an absent key, a null or an
 * earlier error, so the caller's value stays as it was. The first failure is kept in err_ and
 * handed out by status(), which lets a caller read many fields and check once at the end.
 */
#include "base/json.h"

#include <cmath>

#include "base/text.h"

namespace tavrix {

std::string marshalJSON(const json& j, int indent) {
  // Invalid UTF-8 is written as the replacement character; the strict handler would throw instead.
  std::string raw = j.dump(indent, ' ', false, json::error_handler_t::replace);
  // <, > and & can only occur inside strings, so a plain replacement is exact.
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
             (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      // The three bytes e2 80 a8 or e2 80 a9 become one escape, so the index skips the two that
      // follow.
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else
      out += c;
  }
  return out;
}

Result<json> parseJSON(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Every library failure is a decode error: numbers beyond double range
    // throw out_of_range, not parse_error, and must not end the process.
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    return fail(std::move(what));
  }
}

const json* findKey(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  if (auto it = obj.find(key); it != obj.end()) return &*it;
  // Among keys that differ only in case, the first in document order wins.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (equalFold(it.key(), key)) return &it.value();
  }
  return nullptr;
}

std::string jsonKind(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "bool";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "number";
  }
}

// A null record is accepted and acts like an empty object. j is kept by reference and must outlive
// this object.
JsonFields::JsonFields(const json& j, std::string_view record) : j_(j), record_(record) {
  if (!j.is_object() && !j.is_null()) {
    err_ = errorf("json: cannot unmarshal {} into value of type {}", jsonKind(j), record_);
  }
}

const json* JsonFields::lookup(std::string_view key) {
  if (err_) return nullptr;
  const json* v = findKey(j_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

void JsonFields::fail(std::string_view key, std::string_view want, const json& got) {
  if (err_) return;
  err_ = errorf("json: cannot unmarshal {} into field {}.{} of type {}", jsonKind(got), record_,
                key, want);
}

void JsonFields::str(std::string_view key, std::string& out) {
  if (const json* v = lookup(key)) {
    if (v->is_string())
      out = v->get<std::string>();
    else
      fail(key, "string", *v);
  }
}

void JsonFields::integer(std::string_view key, int64_t& out) {
  if (const json* v = lookup(key)) {
    // 2^63 is exact as a double; anything at or past it has no int64_t.
    constexpr double kLimit = 9223372036854775808.0;
    // This test comes first because is_number_integer() is also true for unsigned values, and
    // reading 18446744073709551615 as int64_t would give -1.
    if (v->is_number_unsigned()) {
      if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return outOfRange(key, *v);
      out = static_cast<int64_t>(v->get<uint64_t>());
    } else if (v->is_number_integer()) {
      out = v->get<int64_t>();
    } else if (v->is_number_float() && std::trunc(v->get<double>()) == v->get<double>()) {
      double d = v->get<double>();
      // The check precedes the cast, which is undefined for a double out of range. -2^63 itself is
      // allowed, as it fits. A fraction such as 1.5 never gets here and is reported as a type
      // error.
      if (d < -kLimit || d >= kLimit) return outOfRange(key, *v);
      out = static_cast<int64_t>(d);
    } else {
      fail(key, "int", *v);
    }
  }
}

void JsonFields::outOfRange(std::string_view key, const json& got) {
  if (err_) return;
  err_ = errorf("json: cannot unmarshal number {} into field {}.{} of type int64", got.dump(),
                record_, key);
}

void JsonFields::integer(std::string_view key, int& out) {
  // Starting from out means an absent key or null writes the same value back.
  int64_t wide = out;
  integer(key, wide);
  if (err_) return;
  if (wide < INT32_MIN || wide > INT32_MAX) {
    err_ =
        errorf("json: cannot unmarshal number {} into field {}.{} of type int", wide, record_, key);
    return;
  }
  out = static_cast<int>(wide);
}

void JsonFields::number(std::string_view key, double& out) {
  if (const json* v = lookup(key)) {
    if (v->is_number())
      out = v->get<double>();
    else
      fail(key, "float64", *v);
  }
}

void JsonFields::boolean(std::string_view key, bool& out) {
  if (const json* v = lookup(key)) {
    if (v->is_boolean())
      out = v->get<bool>();
    else
      fail(key, "bool", *v);
  }
}

const json* JsonFields::raw(std::string_view key) { return lookup(key); }

Status JsonFields::status() const {
  // Qualified because the member fail() hides the free function.
  if (err_) return tavrix::fail(*err_);
  return {};
}

}  // namespace tavrix
