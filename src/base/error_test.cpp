/*
 * Checks that errors keep their text, identity and payload through wrapping, and that Result and
 * the formatter expose them. Two sentinels with equal text show that matching goes by node.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

const Error ErrSample = Error::sentinel("sample sentinel");
const Error ErrOther = Error::sentinel("sample sentinel");  // same text, other identity

struct Payload {
  int status;
};

TEST(Error, WrapJoinsTextAndKeepsChain) {
  Error e = wrap("create spool dir", wrap("mkdir", ErrSample));
  EXPECT_EQ(e.text(), "create spool dir: mkdir: sample sentinel");
  EXPECT_TRUE(is(e, ErrSample));
  EXPECT_FALSE(is(e, ErrOther)) << "sentinels compare by identity, not text";
  EXPECT_FALSE(is(Error::make("sample sentinel"), ErrSample));
}

TEST(Error, PayloadFoundThroughWrapsAndAliasMatches) {
  // The status is found one level below the wrap, and the alias makes the same error match
  // ErrSample.
  Error api = Error::withPayload("bad gateway", Payload{401}, &ErrSample);
  Error wrapped = wrap("upload", api);
  ASSERT_NE(as<Payload>(wrapped), nullptr);
  EXPECT_EQ(as<Payload>(wrapped)->status, 401);
  // The sentinel's name is like the parameter `err`; the order is right.
  EXPECT_TRUE(is(wrapped, ErrSample));  // NOLINT(readability-suspicious-call-argument)
  // No node in the chain carries an int, so the walk reaches its end and yields nullptr.
  EXPECT_EQ(as<int>(wrapped), nullptr);
  // Without an alias, carrying a payload makes no match with a sentinel.
  EXPECT_FALSE(is(Error::withPayload("x", Payload{403}), ErrSample));
}

TEST(Error, WithCauseKeepsOwnText) {
  Error e = Error::withCause("Timed out waiting", ErrSample);
  EXPECT_EQ(e.text(), "Timed out waiting");
  EXPECT_TRUE(is(e, ErrSample));
}

TEST(Error, ResultAndFormat) {
  Result<int> r = fail("boom");
  ASSERT_FALSE(r);
  EXPECT_EQ(fmt::format("x: {}", r.error()), "x: boom");
  EXPECT_EQ(errnoError(ENOENT).text(), "no such file or directory");
  EXPECT_EQ(errnoError("open", "/a", EACCES).text(), "open /a: permission denied");
}

}  // namespace
}  // namespace tavrix
