// The round trip every credential store must pass, shared by the tests of
// the memory store and of each platform's own.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "store/credentials.h"

namespace tavrix::store {

inline void exerciseTokenStore(const std::shared_ptr<CredentialStore>& backend) {
  TokenStore plain(backend, "http://127.0.0.1:8080");
  TokenStore slash(backend, "http://127.0.0.1:8080/");
  ASSERT_TRUE(plain.DeleteToken()) << "deleting nothing is fine";
  ASSERT_TRUE(slash.DeleteToken());
  EXPECT_EQ(*plain.LoadToken(), "") << "missing means empty, not an error";

  ASSERT_TRUE(plain.SaveToken("tok-1"));
  ASSERT_TRUE(plain.SaveToken("tok-2"));  // replaces
  EXPECT_EQ(*plain.LoadToken(), "tok-2");
  EXPECT_EQ(*slash.LoadToken(), "") << "a trailing slash is another account";

  ASSERT_TRUE(plain.DeleteToken());
  EXPECT_EQ(*plain.LoadToken(), "");
}

}  // namespace tavrix::store
