/*
 * Gives each phase and pass its fixed word, and the JSON writers take theirs from the same
 * functions, so the two cannot drift apart.
 */
#include "app/sync/lifecycle.h"

namespace tavrix::sync {

std::string_view nameOf(Phase p) {
  // There is no default case, so compilers can warn when a new phase has no name; the return below
  // serves values outside the enum.
  switch (p) {
    case Phase::none: return "";
    case Phase::initializing: return "initializing";
    case Phase::exporting: return "exporting";
    case Phase::skippedUnchanged: return "skipped-unchanged";
    case Phase::uploading: return "uploading";
    case Phase::importing: return "importing";
    case Phase::done: return "done";
    case Phase::error: return "error";
  }
  return "";
}

std::string_view nameOf(Pass p) {
  switch (p) {
    case Pass::none: return "";
    case Pass::date: return "date";
    case Pass::full: return "full";
    case Pass::gap: return "gap";
    case Pass::refetch: return "refetch";
    case Pass::sweep: return "sweep";
    case Pass::receivables: return "receivables";
  }
  return "";
}

void to_json(json& j, Phase p) { j = nameOf(p); }
void to_json(json& j, Pass p) { j = nameOf(p); }

}  // namespace tavrix::sync
