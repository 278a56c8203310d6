// Encoding of a bound method's result as the JSON value the page receives:
// nothing for void and Status, JSON null for an absent optional (a list the
// core does not have), and a record through its to_json.
#pragma once

#include <optional>
#include <type_traits>

#include "base/error.h"
#include "base/json.h"

namespace tavrix::bridge {

template <class R>
struct ResultValue {
  static Result<json> encode(R&& r) { return json(std::forward<R>(r)); }
};

template <class V>
struct ResultValue<std::optional<V>> {
  static Result<json> encode(std::optional<V>&& r) {
    if (!r) return json(nullptr);
    return ResultValue<V>::encode(std::move(*r));
  }
};

template <class V>
struct ResultValue<Result<V>> {
  static Result<json> encode(Result<V>&& r) {
    if (!r) return fail(std::move(r.error()));
    if constexpr (std::is_void_v<V>) {
      return json(nullptr);
    } else {
      return ResultValue<V>::encode(std::move(*r));
    }
  }
};

}  // namespace tavrix::bridge
