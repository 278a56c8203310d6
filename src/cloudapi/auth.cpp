// Sign-in, session check and sign-out: the service answers these without
// the "data" envelope.
#include "base/text.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

Result<User> Client::SignIn(const std::string& email, const std::string& password) {
  json in = json::object();
  in["email"] = email;
  in["password"] = password;
  std::string bodyToken;
  User user;
  auto body = doJSON("POST", "/api/auth/sign-in/email", &in, [&](const json& j) -> Status {
    JsonFields f(j, "signInResponse");
    f.str("token", bodyToken);
    if (auto st = f.status(); !st) return st;
    if (const json* u = f.raw("user")) return fromJSON(*u, user);
    return {};
  });
  if (!body) return fail(body.error());
  // A token from the header, or one held from before, wins over the body's.
  if (Token().empty() && !bodyToken.empty()) setToken(bodyToken);
  return user;
}

Result<std::optional<SessionInfo>> Client::GetSession() {
  auto body = doJSON("GET", "/api/auth/get-session");
  if (!body) return fail(body.error());
  if (trimSpace(*body) == "null") return std::optional<SessionInfo>{};
  auto j = parseJSON(*body);
  if (!j) return fail(wrap("decode session", j.error()));
  SessionInfo info;
  if (auto st = fromJSON(*j, info); !st) return fail(wrap("decode session", st.error()));
  return std::optional<SessionInfo>{std::move(info)};
}

Status Client::SignOut() {
  json in = json::object();
  auto body = doJSON("POST", "/api/auth/sign-out", &in);
  SetToken("");
  if (!body) return fail(body.error());
  return {};
}

}  // namespace tavrix::cloudapi
