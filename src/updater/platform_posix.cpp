/*
 * Defines Platform as linux; a program links only one such definition.
 */
#include "updater/updater.h"

namespace tavrix::updater {

const char* const Platform = "linux";

}  // namespace tavrix::updater
