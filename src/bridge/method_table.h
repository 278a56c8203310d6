// A table of the methods of one object that the page may call by name.
//
//   MethodTable<App> t;
//   t.bind("SetTallyConfig", &App::SetTallyConfig);  // (std::string, int)
//   t.pending("GetSyncStatus");                     // not built yet
//   Result<json> r = t.call(app, "SetTallyConfig", json::array({"h", 9000}));
//
// call() checks the number and kinds of the positional arguments
// (ErrBadArguments), answers ErrUnknownMethod for a name not in the table,
// and otherwise returns the method's own error unchanged, so its text reaches
// the page exactly as the core wrote it. The table is filled once and then
// only read, so call() is safe from any number of threads.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "bridge/arguments.h"
#include "bridge/errors.h"
#include "bridge/result_value.h"

namespace tavrix::bridge {

template <class T>
class MethodTable {
 public:
  using Handler = std::function<Result<json>(T&, const json& args)>;

  template <class R, class... A>
  void bind(std::string name, R (T::*fn)(A...)) {
    add(
        std::move(name), [fn](T& obj, auto&&... a) -> R { return (obj.*fn)(a...); },
        static_cast<std::tuple<std::decay_t<A>...>*>(nullptr));
  }
  template <class R, class... A>
  void bind(std::string name, R (T::*fn)(A...) const) {
    add(
        std::move(name), [fn](T& obj, auto&&... a) -> R { return (obj.*fn)(a...); },
        static_cast<std::tuple<std::decay_t<A>...>*>(nullptr));
  }

  // A name the page may call before its method exists in this build.
  void pending(std::string name) {
    std::string text = name + " is not available in this build yet";
    handlers_[std::move(name)] = [text](T&, const json&) -> Result<json> { return fail(text); };
  }

  Result<json> call(T& obj, std::string_view name, const json& args) const {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) {
      return fail(Error::withCause("unknown method " + quote(name), ErrUnknownMethod));
    }
    if (!args.is_array()) {
      return fail(Error::withCause("args must be an array", ErrBadArguments));
    }
    // A throw would end the worker thread's process; no method should, but
    // the border between page and core is where to catch it.
    try {
      return it->second(obj, args);
    } catch (const std::exception& e) {
      return fail(errorf("{}: internal error: {}", name, e.what()));
    }
  }

  bool has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(handlers_.size());
    for (const auto& [n, h] : handlers_) out.push_back(n);
    return out;
  }

 private:
  template <class F, class... P>
  void add(std::string name, F invoke, std::tuple<P...>* /*params*/) {
    std::string method = name;
    handlers_[std::move(name)] = [method, invoke](T& obj, const json& args) -> Result<json> {
      constexpr std::size_t kWant = sizeof...(P);
      if (args.size() != kWant) {
        return fail(Error::withCause(fmt::format("{} takes {} argument{}, got {}", method, kWant,
                                                 kWant == 1 ? "" : "s", args.size()),
                                     ErrBadArguments));
      }
      return invokeWith<P...>(obj, invoke, method, args, std::index_sequence_for<P...>{});
    };
  }

  template <class... P, class F, std::size_t... I>
  static Result<json> invokeWith(T& obj, F& invoke, [[maybe_unused]] const std::string& method,
                                 [[maybe_unused]] const json& args,
                                 std::index_sequence<I...> /*indices*/) {
    [[maybe_unused]] std::tuple<Result<P>...> read{readArg<P>(method, args, I)...};
    std::optional<Error> bad;
    [[maybe_unused]] auto check = [&bad](const auto& r) {
      if (!bad && !r) bad = r.error();
    };
    (check(std::get<I>(read)), ...);
    if (bad) return fail(*bad);
    using R = decltype(invoke(obj, std::move(*std::get<I>(read))...));
    if constexpr (std::is_void_v<R>) {
      invoke(obj, std::move(*std::get<I>(read))...);
      return json(nullptr);
    } else {
      return ResultValue<R>::encode(invoke(obj, std::move(*std::get<I>(read))...));
    }
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace tavrix::bridge
