// One field list per record, driving both reading and writing.
//
// A record declares its keys once, in output order, as a static member:
//
//   struct User {
//     std::string ID;
//     std::string Note;
//     template <class Self, class V>  // Self is User or const User
//     static void fields(Self& r, V& v) {
//       v("id", r.ID);
//       v("note", r.Note, kOmitEmpty);
//     }
//   };
//
// readRecord decodes with JsonFields' rules (keys matched without regard to
// case, absent and null leave a field alone, a wrong type is an error naming
// record and key; a field's own error is reported before a nested record's).
// writeRecord writes every key in order; kOmitEmpty leaves out a zero, empty
// or unset value, and kNullEmpty writes an empty one as null. A nullable field is a std::optional,
// written as null when unset. Nested records go through their own fromJSON and to_json, found by
// argument-dependent lookup, so checks a record adds there still apply.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/timefmt.h"

namespace tavrix {

enum FieldOption : uint8_t { kAlways, kOmitEmpty, kNullEmpty };

// Decodes a JSON array of records; null leaves out unset.
template <class T>
Status fromJSON(const json& j, std::optional<std::vector<T>>& out) {
  if (j.is_null()) return {};
  if (!j.is_array())
    return fail(errorf("json: cannot unmarshal {} into value of type list", jsonKind(j)));
  std::vector<T> list;
  list.reserve(j.size());
  for (const json& item : j) {
    T v;
    if (auto st = fromJSON(item, v); !st) return st;
    list.push_back(std::move(v));
  }
  out = std::move(list);
  return {};
}

class FieldReader {
 public:
  FieldReader(const json& j, std::string_view record) : f_(j, record) {}

  void operator()(std::string_view key, std::string& out, FieldOption /*opt*/ = kAlways) {
    f_.str(key, out);
  }
  void operator()(std::string_view key, int64_t& out, FieldOption /*opt*/ = kAlways) {
    f_.integer(key, out);
  }
  void operator()(std::string_view key, int& out, FieldOption /*opt*/ = kAlways) {
    f_.integer(key, out);
  }
  void operator()(std::string_view key, double& out, FieldOption /*opt*/ = kAlways) {
    f_.number(key, out);
  }
  void operator()(std::string_view key, bool& out, FieldOption /*opt*/ = kAlways) {
    f_.boolean(key, out);
  }

  // Null stays unset rather than becoming "" or false.
  void operator()(std::string_view key, std::optional<std::string>& out,
                  FieldOption /*opt*/ = kAlways) {
    readPresent<std::string>(key, out, [&](std::string& s) { f_.str(key, s); });
  }
  void operator()(std::string_view key, std::optional<bool>& out, FieldOption /*opt*/ = kAlways) {
    readPresent<bool>(key, out, [&](bool& b) { f_.boolean(key, b); });
  }
  void operator()(std::string_view key, std::optional<std::vector<std::string>>& out,
                  FieldOption /*opt*/ = kAlways);
  void operator()(std::string_view key, std::map<std::string, int64_t>& out,
                  FieldOption /*opt*/ = kAlways);

  // A nested record, optional record or list of records.
  template <class T>
  void operator()(std::string_view key, T& out, FieldOption /*opt*/ = kAlways) {
    if (nested_) return;
    const json* v = f_.raw(key);
    if (v == nullptr) return;
    if constexpr (IsOptionalRecord<T>::value) {
      typename T::value_type r;
      if (auto st = fromJSON(*v, r); !st)
        nested_ = st.error();
      else
        out = std::move(r);
    } else {
      if (auto st = fromJSON(*v, out); !st) nested_ = st.error();
    }
  }

  Status status() const {
    if (auto st = f_.status(); !st) return st;
    if (nested_) return fail(*nested_);
    return {};
  }

 private:
  template <class T>
  struct IsOptionalRecord : std::false_type {};
  template <class T>
  struct IsOptionalRecord<std::optional<T>> : std::true_type {};
  template <class T>
  struct IsOptionalRecord<std::optional<std::vector<T>>> : std::false_type {};

  template <class T, class Read>
  void readPresent(std::string_view key, std::optional<T>& out, Read read) {
    if (f_.raw(key) == nullptr) return;
    T v{};
    read(v);
    if (f_.status()) out = std::move(v);
  }

  JsonFields f_;
  std::optional<Error> nested_;
};

class FieldWriter {
 public:
  template <class T>
  void operator()(std::string_view key, const T& v, FieldOption opt = kAlways) {
    if (opt != kAlways && empty(v)) {
      if (opt == kNullEmpty) j_[std::string(key)] = nullptr;
      return;
    }
    j_[std::string(key)] = value(v);
  }

  json take() { return std::move(j_); }

 private:
  template <class T>
  static bool empty(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
      return v == T{};
    } else if constexpr (requires { v.has_value(); }) {
      return !v.has_value();
    } else if constexpr (requires { v.empty(); }) {
      return v.empty();
    } else {
      return false;  // a time or record is never left out
    }
  }

  template <class T>
  static json value(const T& v) {
    return json(v);
  }
  template <class T>
  static json value(const std::optional<T>& v) {
    return v ? value(*v) : json(nullptr);
  }
  static json value(const SysTime& t) { return formatRFC3339Nano(t); }

  json j_ = json::object();
};

// Decodes j into out through R::fields; record names the type in errors.
template <class R>
Status readRecord(const json& j, std::string_view record, R& out) {
  FieldReader reader(j, record);
  R::fields(out, reader);
  return reader.status();
}

// Encodes r through R::fields, keys in declaration order.
template <class R>
json writeRecord(const R& r) {
  FieldWriter writer;
  R::fields(r, writer);
  return writer.take();
}

}  // namespace tavrix
