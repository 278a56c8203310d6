/*
 * Defines Platform as windows, in place of the linux definition.
 */
#include "updater/updater.h"

namespace tavrix::updater {

const char* const Platform = "windows";

}  // namespace tavrix::updater
