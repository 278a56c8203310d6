#include "main/entry.h"

#include <cstdio>

#include "applog/log.h"
#include "applog/rotating_writer.h"
#include "store/config.h"

namespace tavrix {

namespace {
constexpr int64_t kLogMaxBytes = 5 * 1024 * 1024;
constexpr int kLogKeep = 3;
}  // namespace

int runProcess(const std::function<Status(App&)>& runShell, App::Options opts) {
  std::unique_ptr<applog::Writer> writer;
  if (auto dir = store::DefaultConfigDir()) {
    if (auto w = applog::Writer::open(*dir + "/logs", kLogMaxBytes, kLogKeep))
      writer = std::move(*w);
  }
  if (writer) {
    applog::Writer* w = writer.get();
    applog::setOutput(applog::tee({
        [w](std::span<const char> p) { return w->write(p).has_value(); },
        applog::stderrSink(),
    }));
  }

  // The App is never destroyed: a sync still running when the window closes
  // is neither cancelled nor awaited, it simply ends with the process.
  App* app = new App(std::move(opts));  // NOLINT(cppcoreguidelines-owning-memory)
  if (auto st = runShell(*app); !st) {
    std::string msg = "Error: " + st.error().text() + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    std::fflush(stderr);
  }

  if (writer) {
    applog::setOutput(applog::stderrSink());
    (void)writer->close();
  }
  return 0;
}

}  // namespace tavrix
