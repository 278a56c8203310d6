// Failures of the bridge itself, told apart from the core's own errors so a
// shell can answer them differently (the web shell turns bad arguments into
// HTTP 400 and passes every other error to the page as its text).
#pragma once

#include "base/error.h"

namespace tavrix::bridge {

extern const Error ErrUnknownMethod;  // no method bound under that name
extern const Error ErrBadArguments;   // wrong number or type of arguments

}  // namespace tavrix::bridge
