// Conversion of positional JSON arguments to the parameter types of bound
// methods, strict about kinds: a text parameter takes only a JSON string, an
// integer only a whole JSON number in range, a flag only a JSON boolean.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "bridge/errors.h"

namespace tavrix::bridge {

template <class P>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static constexpr const char* kKind = "a string";
  static bool read(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  }
};

template <>
struct ArgReader<bool> {
  static constexpr const char* kKind = "a boolean";
  static bool read(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  }
};

// Integers: the page's numbers are doubles, so a whole float in range counts.
template <std::integral I>
requires(!std::same_as<I, bool>) struct ArgReader<I> {
  static constexpr const char* kKind = "an integer";
  static bool read(const json& v, I& out) {
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (!std::in_range<I>(u)) return false;
      out = static_cast<I>(u);
      return true;
    }
    if (v.is_number_integer()) {
      auto s = v.get<int64_t>();
      if (!std::in_range<I>(s)) return false;
      out = static_cast<I>(s);
      return true;
    }
    if (v.is_number_float()) {
      double d = v.get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d) return false;
      // Beyond 2^53 a double no longer names one integer.
      if (std::fabs(d) > 9007199254740992.0) return false;
      auto whole = static_cast<int64_t>(d);
      if (!std::in_range<I>(whole)) return false;
      out = static_cast<I>(whole);
      return true;
    }
    return false;
  }
};

// Reads argument number `index` (0-based) of `method` into a P.
template <class P>
Result<P> readArg(std::string_view method, const json& args, std::size_t index) {
  P out{};
  if (!ArgReader<P>::read(args[index], out)) {
    return fail(Error::withCause(fmt::format("argument {} of {} must be {}, got {}", index + 1,
                                             method, ArgReader<P>::kKind, jsonKind(args[index])),
                                 ErrBadArguments));
  }
  return out;
}

}  // namespace tavrix::bridge
