/*
 * Keeps secrets in memory and gives TokenStore its error rules. TokenStore passes each call to its
 * store under ServiceName and its account, and treats a missing secret as a normal state, not a
 * failure.
 */
#include "store/credentials.h"

namespace tavrix::store {

// Callers recognise this error with is(), so a store must return it for a missing secret; any
// other error reaches the user as a failure.
const Error ErrNotFound = Error::sentinel("secret not found in keyring");
const char* const ServiceName = "tavrix-sync-agent";

Status MemoryStore::set(const std::string& service, const std::string& account,
                        const std::string& secret) {
  MutexLock lock(mu_);
  // An existing secret for the same pair is replaced.
  secrets_[{service, account}] = secret;
  return {};
}

Result<std::string> MemoryStore::get(const std::string& service, const std::string& account) {
  MutexLock lock(mu_);
  auto it = secrets_.find({service, account});
  if (it == secrets_.end()) return fail(ErrNotFound);
  return it->second;
}

Status MemoryStore::remove(const std::string& service, const std::string& account) {
  MutexLock lock(mu_);
  if (secrets_.erase({service, account}) == 0) return fail(ErrNotFound);
  return {};
}

Status TokenStore::SaveToken(const std::string& token) {
  if (auto st = store_->set(ServiceName, account_, token); !st)
    return fail(wrap("save token to keyring", st.error()));
  return {};
}

Result<std::string> TokenStore::LoadToken() {
  auto t = store_->get(ServiceName, account_);
  if (!t) {
    // An empty string therefore means "not signed in", and callers need no error check for that.
    if (is(t.error(), ErrNotFound)) return std::string();
    return fail(wrap("load token from keyring", t.error()));
  }
  return t;
}

Status TokenStore::DeleteToken() {
  auto st = store_->remove(ServiceName, account_);
  if (!st && !is(st.error(), ErrNotFound))
    return fail(wrap("delete token from keyring", st.error()));
  return {};
}

}  // namespace tavrix::store
