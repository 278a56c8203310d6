/*
 * Handlers sit in a map by id, and one mutex covers both delivery and subscription changes, so the
 * set cannot change during an emit.
 */
#include "bridge/event_sink.h"

namespace tavrix::bridge {

uint64_t EventSink::subscribe(Handler h) {
  MutexLock lock(mu_);
  uint64_t id = nextID_++;
  handlers_.emplace(id, std::move(h));
  return id;
}

void EventSink::unsubscribe(uint64_t id) {
  MutexLock lock(mu_);
  handlers_.erase(id);
}

void EventSink::emit(std::string_view name, const json& payload) {
  std::string n(name);
  MutexLock lock(mu_);
  for (auto& [id, h] : handlers_) h(n, payload);
}

}  // namespace tavrix::bridge
