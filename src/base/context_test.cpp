/*
 * Checks how contexts end: cancellation running from parent to child, inherited deadlines, early
 * wake-up from a sleep, callbacks, and clean-up of timer entries. The tests build small trees with
 * withCancel, withTimeout and withoutCancel, then end chosen members. Deadlines go through one
 * process-wide timer that the tests share.
 */
#include "base/context.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tavrix {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelPropagatesToChildrenNotParents) {
  auto [parent, cancelParent] = withCancel(Context::background());
  auto [child, cancelChild] = withCancel(parent);
  auto [sibling, cancelSibling] = withCancel(parent);
  cancelChild();
  EXPECT_TRUE(child.done());
  EXPECT_FALSE(parent.done());
  cancelParent();
  ASSERT_TRUE(sibling.done());
  EXPECT_TRUE(is(*sibling.err(), Cancelled));
  cancelSibling();
}

TEST(Context, DeadlineFiresAndIsInherited) {
  auto [ctx, cancel] = withTimeout(Context::background(), 30ms);
  // The child copies the parent's 30ms deadline, and one hour is later, so withDeadline registers
  // no timer entry for it. It ends through the callback left on its parent.
  auto [child, cancelChild] = withTimeout(ctx, 1h);
  ASSERT_TRUE(child.deadline());
  EXPECT_EQ(*child.deadline(), *ctx.deadline()) << "a child never outlives its parent";
  EXPECT_TRUE(child.waitDone(Clock::now() + 5s));
  EXPECT_TRUE(is(*child.err(), DeadlineExceeded));
  // No wait is needed here: finish stores the parent's error before it runs the callback that ends
  // the child.
  EXPECT_TRUE(is(*ctx.err(), DeadlineExceeded));
  cancel();
  EXPECT_TRUE(is(*ctx.err(), DeadlineExceeded)) << "the first reason stays";
  cancelChild();
}

TEST(Context, WithoutCancelIgnoresParent) {
  auto [parent, cancel] = withTimeout(Context::background(), 1ms);
  Context detached = withoutCancel(parent);
  cancel();
  EXPECT_FALSE(detached.done());
  EXPECT_FALSE(detached.deadline());
}

TEST(Context, SleepEndsEarlyOnCancel) {
  auto [ctx, cancel] = withCancel(Context::background());
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  Status st = sleepFor(ctx, 1h);
  t.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), Cancelled));
  // The background context gets no error, so waitDone times out and sleepFor reports success.
  EXPECT_TRUE(sleepFor(Context::background(), 1ms));
}

TEST(Context, CallbacksRunOnceAndCanBeRemoved) {
  auto [ctx, cancel] = withCancel(Context::background());
  std::atomic<int> ran = 0;
  std::atomic<int> removed = 0;
  ctx.onDone([&] { ran++; });
  uint64_t id = ctx.onDone([&] { removed++; });
  ctx.removeCallback(id);
  cancel();
  cancel();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(removed, 0);
  ctx.onDone([&] { ran++; });  // already done: runs at once
  EXPECT_EQ(ran, 2);
}

// A long-running agent makes thousands of timed requests that end long
// before their deadlines: the timer must not hold on to them until then.
TEST(Context, AContextThatEndsEarlyLeavesNoDeadlineBehind) {
  // Other tests use the same timer, so counts are compared with this reading and not with zero.
  size_t before = pendingDeadlines();
  {
    auto [parent, cancelParent] = withCancel(Context::background());
    for (int i = 0; i < 100; ++i) {
      auto [ctx, cancel] = withTimeout(Context::background(), std::chrono::hours(1));
      // Cancelling runs the kForgetDeadline callback on this thread, so the entry is gone when the
      // call returns.
      cancel();
    }
    // Ended by its parent instead.
    auto [child, cancelChild] = withTimeout(parent, std::chrono::hours(1));
    EXPECT_EQ(pendingDeadlines(), before + 1);
    cancelParent();
    EXPECT_TRUE(child.done());
    cancelChild();
  }
  EXPECT_EQ(pendingDeadlines(), before);
}

}  // namespace
}  // namespace tavrix
