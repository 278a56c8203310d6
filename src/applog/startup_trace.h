// Start-up timing marks for finding where a cold start goes: with
// TAVRIX_TRACE_STARTUP set in the environment, each mark writes
// "startup: +N ms what" to standard error, N counted from the moment the
// kernel started the process (so loading the program counts too).
// Without it a mark costs one flag test.
#pragma once

#include <string_view>

namespace tavrix::applog {

void traceStartup(std::string_view what);

// Milliseconds since the process started; -1 when unknown.
double processAgeMs();

}  // namespace tavrix::applog
