#include "bridge/event_sink.h"

namespace tavrix::bridge {

uint64_t EventSink::subscribe(Handler h) {
  std::lock_guard lock(mu_);
  uint64_t id = nextID_++;
  handlers_.emplace(id, std::move(h));
  return id;
}

void EventSink::unsubscribe(uint64_t id) {
  std::lock_guard lock(mu_);
  handlers_.erase(id);
}

void EventSink::emit(std::string_view name, const json& payload) {
  std::string n(name);
  std::lock_guard lock(mu_);
  for (auto& [id, h] : handlers_) h(n, payload);
}

}  // namespace tavrix::bridge
