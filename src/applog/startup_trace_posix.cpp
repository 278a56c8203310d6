#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "applog/startup_trace.h"

namespace tavrix::applog {

namespace {

// Milliseconds since boot at which this process started; -1 when unknown.
double processStartMs() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it are plain.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Field 22, starttime, is the 20th after the name.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  long ticks = sysconf(_SC_CLK_TCK);
  if (!fields || ticks <= 0) return -1;
  return std::stod(field) * 1000.0 / static_cast<double>(ticks);
}

double bootMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return (static_cast<double>(ts.tv_sec) * 1000.0) + (static_cast<double>(ts.tv_nsec) / 1e6);
}

}  // namespace

double processAgeMs() {
  static const double kStart = processStartMs();
  return kStart < 0 ? -1 : bootMs() - kStart;
}

}  // namespace tavrix::applog
