#include "main/entry.h"

#include <cstdio>

#include "applog/log.h"
#include "applog/startup_trace.h"
#include "store/config.h"

namespace tavrix {

namespace {
constexpr int64_t kLogMaxBytes = int64_t{5} * 1024 * 1024;
constexpr int kLogKeep = 3;
}  // namespace

ProcessLog::ProcessLog(bool toStderr) {
  if (auto dir = store::DefaultConfigDir()) {
    if (auto w = applog::Writer::open(*dir + "/logs", kLogMaxBytes, kLogKeep))
      writer_ = std::move(*w);
  }
  if (!writer_) return;
  applog::Writer* w = writer_.get();
  applog::Sink file = [w](std::span<const char> p) { return w->write(p).has_value(); };
  applog::setOutput(toStderr ? applog::tee({file, applog::stderrSink()}) : file);
}

ProcessLog::~ProcessLog() {
  if (!writer_) return;
  applog::setOutput(applog::stderrSink());
  (void)writer_->close();
}

int runProcess(const std::function<Status(App&)>& runShell, App::Options opts) {
  applog::traceStartup("main");
  ProcessLog logging;
  applog::traceStartup("log open");
  // The App is never destroyed: a sync still running when the window closes
  // is neither cancelled nor awaited, it simply ends with the process.
  App* app = new App(std::move(opts));  // NOLINT(cppcoreguidelines-owning-memory)
  applog::traceStartup("app made");
  if (auto st = runShell(*app); !st) {
    std::string msg = "Error: " + st.error().text() + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    std::fflush(stderr);
  }
  return 0;
}

}  // namespace tavrix
