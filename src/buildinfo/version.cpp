/*
 * Holds the version text, "dev" unless the build defines TAVRIX_VERSION.
 */
#include "buildinfo/buildinfo.h"

#ifndef TAVRIX_VERSION
#define TAVRIX_VERSION "dev"
#endif

namespace tavrix::buildinfo {

const std::string Version = TAVRIX_VERSION;

}  // namespace tavrix::buildinfo
