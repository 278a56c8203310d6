// What a shell needs of the core, independent of the object behind it: call
// a bound method by name with positional JSON arguments, and the start-up
// hook, run once and finished before the shell serves the page's first call
// (the desktop window runs it beside its main loop).
#pragma once

#include <functional>
#include <string_view>

#include "app/shell_services.h"
#include "base/error.h"
#include "base/json.h"
#include "bridge/method_table.h"

namespace tavrix::bridge {

struct Core {
  std::function<Result<json>(std::string_view method, const json& args)> call;
  std::function<void(ShellServices* shell)> startup;
};

// A Core over one object and its table. Both must outlive the Core.
template <class T>
Core coreOf(T& obj, const MethodTable<T>& table, std::function<void(ShellServices*)> startup) {
  return Core{
      [&obj, &table](std::string_view method, const json& args) {
        return table.call(obj, method, args);
      },
      std::move(startup),
  };
}

}  // namespace tavrix::bridge
