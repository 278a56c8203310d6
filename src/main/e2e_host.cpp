// The web shell over the real App plus one extra operation, EmitTestEvent
// (name, payload), so browser tests can drive the event stream before any
// part of the core emits events of its own. A test tool, never shipped.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bridge/app_methods.h"
#include "bridge/errors.h"
#include "main/entry.h"
#include "shell/web/web_shell.h"

int main(int argc, char** argv) {
  using namespace tavrix;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = webshell::parseArgs(args);
  if (!opts) {
    fmt::print(stderr, "Error: {}\n", opts.error().text());
    return 2;
  }
  return runProcess(
      [&](App& app) -> Status {
        bridge::Core core = bridge::appCore(app);
        webshell::WebShell* shell = nullptr;
        // Never freed: it lives as long as the process, like the App.
        shell = new webshell::WebShell(  // NOLINT(cppcoreguidelines-owning-memory)
            bridge::Core{
                [&core, &shell](std::string_view method, const json& a) -> Result<json> {
                  if (method != "EmitTestEvent") return core.call(method, a);
                  if (!a.is_array() || a.size() != 2 || !a[0].is_string()) {
                    return fail(Error::withCause("EmitTestEvent takes a name and a payload",
                                                 bridge::ErrBadArguments));
                  }
                  shell->emit(a[0].get<std::string>(), a[1]);
                  return json(nullptr);
                },
                core.startup,
            },
            *opts);
        if (auto st = shell->start(); !st) return st;
        fmt::print("listening on {}\n", shell->pageURL());
        std::fflush(stdout);
        return shell->serve();
      },
      {}, refuseSecondAgent);
}
