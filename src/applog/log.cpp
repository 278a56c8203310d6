/*
 * Turns each message into one timestamped line and hands it to the current sink. The sink is both
 * replaced and called under outMu, so the two never overlap, and a slow sink holds up every thread
 * that logs.
 */
#include "applog/log.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "base/clock.h"
#include "base/mutex.h"

namespace tavrix::applog {

namespace {
Mutex outMu;
Sink& output() REQUIRES(outMu) {
  static Sink* s = new Sink(stderrSink());  // outlives static destructors of callers
  return *s;
}
}  // namespace

Sink stderrSink() {
  return [](std::span<const char> p) {
    size_t done = 0;
    while (done < p.size()) {
      // write may accept only part of the record, so the loop resumes at the first unwritten byte.
      ssize_t n = ::write(STDERR_FILENO, p.data() + done, p.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
}

Sink tee(std::vector<Sink> sinks) {
  return [sinks = std::move(sinks)](std::span<const char> p) {
    return std::ranges::all_of(sinks, [p](const Sink& s) { return s(p); });
  };
}

void setOutput(Sink sink) {
  MutexLock lock(outMu);
  output() = std::move(sink);
}

std::string formatRecord(std::string_view message, std::time_t now) {
  std::tm tm = localTm(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string rec = stamp;
  rec += message;
  if (rec.empty() || rec.back() != '\n') rec += '\n';
  return rec;
}

void log(std::string_view message) {
  // Formatted before the lock is taken, to keep the locked part short.
  std::string rec = formatRecord(message, std::time(nullptr));
  MutexLock lock(outMu);
  output()(rec);  // write errors are ignored
}

}  // namespace tavrix::applog
