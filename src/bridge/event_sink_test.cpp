/*
 * Takes one sink through an event nobody hears, two threads emitting to two recording handlers,
 * and the removal of one handler.
 */
#include "bridge/event_sink.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavrix::bridge {
namespace {

TEST(EventSink, EverySubscriberSeesOneOrderAndNothingIsReplayed) {
  EventSink sink;
  sink.emit("sync:state", json{{"phase", "before anyone listens"}});

  // The handlers append without a lock of their own, because emit() runs them under the sink's
  // mutex.
  std::vector<std::pair<std::string, int>> seenA;
  std::vector<std::pair<std::string, int>> seenB;
  auto a = sink.subscribe(
      [&](const std::string& n, const json& p) { seenA.emplace_back(n, p["n"].get<int>()); });
  sink.subscribe(
      [&](const std::string& n, const json& p) { seenB.emplace_back(n, p["n"].get<int>()); });

  // Two emitters at once: each one's events keep their order, and both
  // subscribers see the same interleaving.
  constexpr int kEach = 500;
  std::jthread state([&] {
    for (int i = 0; i < kEach; ++i) sink.emit("sync:state", json{{"n", i}});
  });
  std::jthread progress([&] {
    for (int i = 0; i < kEach; ++i) sink.emit("sync:job-progress", json{{"n", i}});
  });
  state.join();
  progress.join();

  ASSERT_EQ(seenA.size(), 2u * kEach);
  EXPECT_EQ(seenA, seenB);
  int nextState = 0;
  int nextProgress = 0;
  // Each event name has its own counter, so both must run from 0 to 499 in order, however the two
  // threads interleave.
  for (const auto& [name, n] : seenA) {
    EXPECT_EQ(n, name == "sync:state" ? nextState++ : nextProgress++) << name;
  }

  sink.unsubscribe(a);
  sink.emit("sync:state", json{{"n", -1}});
  EXPECT_EQ(seenA.size(), 2u * kEach);
  // Only the remaining subscriber gets the last event: 1001 entries against 1000.
  EXPECT_EQ(seenB.size(), (2u * kEach) + 1);
}

}  // namespace
}  // namespace tavrix::bridge
