/*
 * Defines the sentinels that MethodTable attaches as causes, for is() to recognise.
 */
#include "bridge/errors.h"

namespace tavrix::bridge {

const Error ErrUnknownMethod = Error::sentinel("unknown method");
const Error ErrBadArguments = Error::sentinel("bad arguments");

}  // namespace tavrix::bridge
