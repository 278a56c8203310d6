// Sign-in methods of App and the token's life cycle on this side: the
// client holds it, the TokenStore keeps it across restarts.
#include "app/app.h"
#include "applog/log.h"

namespace tavrix {

namespace {

cloudapi::AuthStatus signedIn(const cloudapi::User& u) { return {true, u.Email, u.Name, u.Role}; }

}  // namespace

Result<cloudapi::AuthStatus> App::Login(const std::string& email, const std::string& password) {
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return fail(st.error());
  auto user = client->SignIn(email, password);
  if (!user) {
    // The user sees the service's own words, or where we tried to go.
    if (const auto* api = as<cloudapi::APIError>(user.error())) return fail(api->Message);
    if (is(user.error(), cloudapi::ErrServerUnreachable)) {
      return fail(errorf("Can't reach the server at {}", cfg.ServerURL));
    }
    return fail(user.error());
  }
  orgID = user->OrganizationID;
  return signedIn(*user);
}

Result<cloudapi::AuthStatus> App::GetAuthStatus() {
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return fail(st.error());
  if (client->Token().empty()) return cloudapi::AuthStatus{};
  auto session = client->GetSession();
  // Unreachable or an error status: keep the token, a later check may pass.
  if (!session) return fail(session.error());
  if (session->has_value()) {
    orgID = (*session)->user.OrganizationID;
    return signedIn((*session)->user);
  }
  // The service no longer knows the token.
  client->SetToken("");
  if (auto st = tokens->DeleteToken(); !st) applog::logf("delete dead token: {}", st.error());
  return cloudapi::AuthStatus{};
}

Status App::Logout() {
  // The run stops before the session it uses is gone.
  if (engine) engine->CancelSync();
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return st;
  orgID.clear();
  auto out = client->SignOut();
  if (auto st = tokens->DeleteToken(); !st) applog::logf("delete token: {}", st.error());
  return out;
}

Result<std::shared_ptr<cloudapi::Client>> App::cloudClient() {
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return fail(st.error());
  return client;
}

}  // namespace tavrix
