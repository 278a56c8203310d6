// Fan-out of the core's named events to the shell's listeners.
//
// emit() hands each event to every current subscriber, in the order the
// events were emitted: deliveries are serialised, so two threads emitting at
// once never reorder one subscriber's view. An event with no subscriber is
// dropped, never replayed. Handlers run on the emitting thread under the
// sink's lock: they must be quick (queue the event) and must not call back
// into the sink.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/mutex.h"

namespace tavrix::bridge {

class EventSink {
 public:
  using Handler = std::function<void(const std::string& name, const json& payload)>;

  uint64_t subscribe(Handler h);
  void unsubscribe(uint64_t id);
  void emit(std::string_view name, const json& payload);

 private:
  Mutex mu_;
  uint64_t nextID_ GUARDED_BY(mu_) = 1;
  std::map<uint64_t, Handler> handlers_ GUARDED_BY(mu_);
};

}  // namespace tavrix::bridge
