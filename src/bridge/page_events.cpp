/*
 * Each call converts its record and emits it before returning, under the event names that the
 * fixture's records also use.
 */
#include "bridge/page_events.h"

namespace tavrix::bridge {

void PageEvents::state(const sync::SyncState& s) { shell_.emit("sync:state", json(s)); }

void PageEvents::transfer(const sync::Transfer& t) { shell_.emit("sync:transfer", json(t)); }

void PageEvents::jobProgress(const cloudapi::ImportJob& job) {
  shell_.emit("sync:job-progress", json(job));
}

}  // namespace tavrix::bridge
