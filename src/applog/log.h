// The process-wide logger: each record is "2024/03/31 18:05:09 message\n"
// in local time, handed to the output in one write so records from
// different threads never interleave. Never log a token, a password or a
// bearer header.
#pragma once

#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"

namespace tavrix::applog {

// Where records go: returns false to stop the tee at this writer.
using Sink = std::function<bool(std::span<const char>)>;

// Standard error, the default output.
Sink stderrSink();
// Offers each record to every sink in order, stopping at the first failure.
Sink tee(std::vector<Sink> sinks);
void setOutput(Sink sink);

void log(std::string_view message);

template <class... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
  log(fmt::format(f, std::forward<Args>(args)...));
}

// The record exactly as written, for tests: prefix, message, newline.
std::string formatRecord(std::string_view message, std::time_t now);

}  // namespace tavrix::applog
