// Every route of the simulated service, in one place: the service's own
// endpoints under /api/, then the admin endpoints under /__admin/.
#include <chrono>
#include <thread>

#include "base/text.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/cloud/companies.h"
#include "sim/cloud/respond.h"

namespace tavrix::cloudsim {

namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// The request body as a JSON object; sends 400 and returns nullopt otherwise.
std::optional<json> bodyObject(const Req& req, Res& res) {
  // Valid JSON that is not an object, such as [] or null, is refused too, since the handlers look
  // up fields by name.
  auto j = parseJSON(req.body);
  if (!j || !j->is_object()) {
    sendError(res, 400, "request body must be a JSON object", "VALIDATION_ERROR");
    return std::nullopt;
  }
  return std::move(*j);
}

// Covers IPv4, IPv6 and IPv4 mapped into IPv6, the form in which a dual-stack socket reports an
// IPv4 client.
bool isLoopback(const std::string& addr) {
  return addr.starts_with("127.") || addr == "::1" || addr.starts_with("::ffff:127.");
}

// Shared by sign-in, get-session and the admin's putUser, so a field added here appears in all
// three answers.
json userJSON(const UserRow& u) {
  return {{"id", u.id},
          {"name", u.name},
          {"email", u.email},
          {"role", u.role},
          {"organizationId", u.organizationId}};
}

json companyJSON(const CompanyRow& c) { return {{"id", c.id}, {"name", c.name}, {"role", c.role}}; }

// A company without sync state gets an explicit null, whereas an unset receivables flag has no key
// at all. Refetch rows go out with their id as jobId.
json coverageJSON(const Coverage& c) {
  json days = json::array();
  for (const DayCount& d : c.days) days.push_back({{"date", d.date}, {"count", d.count}});
  json ranges = json::array();
  for (const RefetchRow& r : c.refetchRanges)
    ranges.push_back({{"jobId", r.id}, {"from", r.from}, {"to", r.to}});
  json out = json::object();
  out["days"] = days;
  out["syncState"] = c.syncState ? json{{"lastSyncDate", c.syncState->lastSyncDate},
                                        {"lastAlterId", c.syncState->lastAlterId},
                                        {"lastSyncSuccessfulAt", c.syncState->lastSyncSuccessfulAt},
                                        {"lastError", c.syncState->lastError}}
                                 : json(nullptr);
  out["orgCreatedAt"] = c.orgCreatedAt;
  out["orgName"] = c.orgName;
  out["refetchRanges"] = ranges;
  // Left out when unset: the agent then runs the receivables pass.
  if (c.receivables) out["receivables"] = *c.receivables;
  return out;
}

// Answers a request with the fault instead of its route; false when the
// route should still run (no fault, or only a delay).
bool applyFault(const Fault& f, Res& res) {
  // Sleeps in the thread that serves the request, before the route does its work; the answer
  // itself is the normal one.
  if (f.mode == "slow") {
    std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    return false;
  }
  // The 401 and 500 bodies equal those of authed and the exception handler, so a client cannot
  // tell an injected fault from a real one.
  if (f.mode == "401")
    sendError(res, 401, "Unauthorized", "UNAUTHORIZED");
  else if (f.mode == "500")
    sendError(res, 500, "Internal server error", "INTERNAL_SERVER_ERROR");
  else if (f.mode == "503")
    sendError(res, 503, "Service temporarily unavailable", "SERVICE_UNAVAILABLE");
  else if (f.mode == "html502") {
    // Imitates a proxy that answers in place of the service: the body is HTML, so the client finds
    // no code or message to read.
    res.status = 502;
    res.set_content(
        "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1>"
        "</center><hr><center>nginx</center></body></html>",
        "text/html");
  } else if (f.mode == "malformed") {
    // The status is 200 but the JSON breaks off inside an object, so the failure shows up in
    // parsing and not in the status.
    res.status = 200;
    res.set_content(R"({"data": [{"id": "cmp_1", "name": )", "application/json");
  }
  return true;
}

}  // namespace

// Holds the handlers that installRoutes registers. One instance serves all requests and keeps no
// request data in its fields; lasting state lives in the store and the simulator. Being nested in
// CloudSim, it may use that class's private members, such as opts_ and receivables_.
class CloudSim::Routes {
 public:
  // Dereferences the simulator's store, which must therefore exist before the routes are installed
  // and stay for as long as they are used.
  explicit Routes(CloudSim& sim) : sim_(sim), store_(*sim.store_) {}

  // --- sign-in, session, sign-out ---

  void signIn(const Req& req, Res& res) {
    // Bad input gives 400, a failing store 500 and wrong credentials 401. The helper has already
    // answered when it returns nothing, so the handler just leaves.
    auto in = bodyObject(req, res);
    if (!in) return;
    std::string email;
    std::string password;
    JsonFields f(*in, "signIn");
    f.str("email", email);
    f.str("password", password);
    if (!f.status() || trimSpace(email).empty() || password.empty()) {
      sendError(res, 400, "Email and password are required", "VALIDATION_ERROR");
      return;
    }
    // The email is trimmed but the password is not, since spaces may belong to it. The result has
    // two layers: an error means the check could not be made, an empty value means the credentials
    // did not match.
    auto user = checkPassword(store_, std::string(trimSpace(email)), password);
    if (!user) return sendInternal(res, user.error());
    if (!*user)
      return sendError(res, 401, "Invalid email or password", "INVALID_EMAIL_OR_PASSWORD");
    std::string clientType = req.get_header_value("X-Client-Type");
    // A client that names no type is recorded as "web". The session's lifetime comes from the
    // simulator's options.
    auto token = createSession(store_, (*user)->id, clientType.empty() ? "web" : clientType,
                               sim_.opts_.sessionSeconds);
    if (!token) return sendInternal(res, token.error());
    // The token goes out both in this header and in the body.
    res.set_header("set-auth-token", *token);
    sendJSON(res, 200, {{"redirect", false}, {"token", *token}, {"user", userJSON(**user)}});
  }

  void getSession(const Req& req, Res& res) {
    // Unlike the routes that use authed, a missing session is no error here: the answer is 200
    // with a JSON null.
    auto s = lookupSession(store_, bearer(req));
    if (!s) return sendInternal(res, s.error());
    if (!*s) return sendJSON(res, 200, nullptr);
    sendJSON(res, 200,
             {{"session", {{"expiresAt", (*s)->expiresAt}, {"clientType", (*s)->clientType}}},
              {"user", userJSON((*s)->user)}});
  }

  void signOut(const Req& req, Res& res) {
    // Needs no valid session first, and answers success unless the store fails.
    if (auto st = deleteSession(store_, bearer(req)); !st) return sendInternal(res, st.error());
    sendJSON(res, 200, {{"success", true}});
  }

  // --- companies and coverage ---

  void listCompanies(const Req& req, Res& res) {
    // authed has already sent the error when it returns nothing; writing to res again would
    // replace it.
    auto s = authed(req, res);
    if (!s) return;
    // The namespace is needed because the handler of the same name hides the free function. The
    // same holds for the other qualified calls in this class.
    auto list = cloudsim::listCompanies(store_, s->user.organizationId);
    if (!list) return sendInternal(res, list.error());
    json data = json::array();
    for (const CompanyRow& c : *list) data.push_back(companyJSON(c));
    sendJSON(res, 200, {{"data", data}});
  }

  void createCompany(const Req& req, Res& res) {
    auto s = authed(req, res);
    if (!s) return;
    auto in = bodyObject(req, res);
    if (!in) return;
    std::string name;
    JsonFields f(*in, "createCompany");
    f.str("name", name);
    if (!f.status() || trimSpace(name).empty())
      return sendError(res, 400, "Company name is required", "VALIDATION_ERROR");
    auto list = cloudsim::listCompanies(store_, s->user.organizationId);
    if (!list) return sendInternal(res, list.error());
    for (const CompanyRow& c : *list) {
      // Names are compared without regard to case or outer spaces, so " demo traders " clashes
      // with "Demo Traders".
      if (equalFold(trimSpace(c.name), trimSpace(name))) {
        sendError(res, 409, "A company with this name already exists", "COMPANY_EXISTS");
        return;
      }
    }
    // Names registered through addHistoricalName get the "historical" role; others start with an
    // empty one. The name is passed on untrimmed.
    auto c = cloudsim::createCompany(store_, s->user.organizationId, name,
                                     sim_.isHistoricalName(name) ? "historical" : "");
    if (!c) return sendInternal(res, c.error());
    sendJSON(res, 201, {{"data", companyJSON(*c)}});
  }

  void coverage(const Req& req, Res& res) {
    auto s = authed(req, res);
    if (!s) return;
    std::string id = req.get_param_value("companyId");
    if (id.empty()) return sendError(res, 400, "companyId is required", "VALIDATION_ERROR");
    // The user's organisation goes into the lookup, whereas adminCompany passes an empty one.
    auto c = findCompany(store_, s->user.organizationId, id);
    if (!c) return sendInternal(res, c.error());
    if (!*c) return sendError(res, 404, "Company not found", "NOT_FOUND");
    auto cov = cloudsim::coverage(store_, **c);
    if (!cov) return sendInternal(res, cov.error());
    sendJSON(res, 200, {{"data", coverageJSON(*cov)}});
  }

  // --- admin ---

  void setFault(const Req& req, Res& res) {
    auto in = bodyObject(req, res);
    if (!in) return;
    std::string mode;
    int durationMs = 0;
    JsonFields f(*in, "Fault");
    f.str("mode", mode);
    f.integer("durationMs", durationMs);
    // An empty object has no mode and so clears the fault, just like "none".
    if (mode.empty() || mode == "none") {
      sim_.clearFault();
      sendJSON(res, 200, {{"ok", true}});
      return;
    }
    if (mode == "unreachable") {
      // durationMs starts at 0, so leaving it out is refused as well. This mode acts on the
      // simulator as a whole and does not go through parseFault.
      if (durationMs <= 0) return sendError(res, 400, "unreachable needs durationMs > 0");
      sendJSON(res, 200, {{"ok", true}});
      sim_.unreachableFor(durationMs);
      return;
    }
    auto fault = parseFault(*in);
    if (!fault) return sendError(res, 400, fault.error().text());
    sim_.setFault(std::move(*fault));
    sendJSON(res, 200, {{"ok", true}});
  }

  void putUser(const Req& req, Res& res) {
    auto in = bodyObject(req, res);
    if (!in) return;
    std::string email;
    std::string password;
    std::string name;
    // Defaults for fields the request leaves out: an ordinary member of the demo organisation.
    std::string role = "member";
    std::string orgId = kDemoOrgID;
    std::string orgName;
    JsonFields f(*in, "User");
    f.str("email", email);
    f.str("password", password);
    f.str("name", name);
    f.str("role", role);
    f.str("organizationId", orgId);
    f.str("orgName", orgName);
    if (!f.status() || email.empty() || password.empty())
      return sendError(res, 400, "email and password are required");
    // orgName wins over organizationId: putOrg is called with an empty id, and the user joins the
    // organisation whose id it returns.
    if (!orgName.empty()) {
      auto org = cloudsim::putOrg(store_, {"", orgName, ""});
      if (!org) return sendInternal(res, org.error());
      orgId = org->id;
    }
    auto u = cloudsim::putUser(store_, email, password, name, role, orgId);
    if (!u) return sendInternal(res, u.error());
    sendJSON(res, 200, userJSON(*u));
  }

  void putOrg(const Req& req, Res& res) {
    auto in = bodyObject(req, res);
    if (!in) return;
    auto existing = getOrg(store_, req.matches[1]);
    if (!existing) return sendInternal(res, existing.error());
    if (!*existing) return sendError(res, 404, "no such organisation");
    // Starts from the stored row, so a request that sends just name keeps createdAt. The id comes
    // from the path and cannot be changed by the body.
    Org org = **existing;
    JsonFields f(*in, "Org");
    f.str("name", org.name);
    f.str("createdAt", org.createdAt);
    if (auto o = cloudsim::putOrg(store_, org); !o) return sendInternal(res, o.error());
    sendJSON(res, 200, {{"id", org.id}, {"name", org.name}, {"createdAt", org.createdAt}});
  }

  void addHistoricalName(const Req& req, Res& res) {
    auto in = bodyObject(req, res);
    if (!in) return;
    std::string name;
    JsonFields(*in, "name").str("name", name);
    sim_.addHistoricalName(name);
    sendJSON(res, 200, {{"ok", true}});
  }

  // Unlike createCompany, this takes any role and organisation and makes no check for an existing
  // name, so tests can set up cases a user could not.
  void adminCreateCompany(const Req& req, Res& res) {
    auto in = bodyObject(req, res);
    if (!in) return;
    std::string orgId = kDemoOrgID;
    std::string name;
    std::string role;
    JsonFields f(*in, "Company");
    f.str("organizationId", orgId);
    f.str("name", name);
    f.str("role", role);
    if (!f.status() || name.empty()) return sendError(res, 400, "name is required");
    auto c = cloudsim::createCompany(store_, orgId, name, role);
    if (!c) return sendInternal(res, c.error());
    sendJSON(res, 200, companyJSON(*c));
  }

  void setRole(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    // The body is read only when the company was found. Otherwise adminCompany has already
    // answered, and a bad body would overwrite its 404 with a 400. One test of in then covers both
    // failures.
    auto in = c ? bodyObject(req, res) : std::nullopt;
    if (!in) return;
    std::string role;
    JsonFields(*in, "role").str("role", role);
    if (auto st = setCompanyRole(store_, c->id, role); !st) return sendInternal(res, st.error());
    sendJSON(res, 200, {{"ok", true}});
  }

  void setReceivables(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    auto in = c ? bodyObject(req, res) : std::nullopt;
    if (!in) return;
    // Three states: true, false and unset. Anything but a boolean, including null or a missing
    // key, unsets the flag, and coverage then leaves it out.
    std::optional<bool> value;
    if (const json* v = findKey(*in, "value"); v != nullptr && v->is_boolean())
      value = v->get<bool>();
    if (auto st = cloudsim::setReceivables(store_, c->id, value); !st)
      return sendInternal(res, st.error());
    sendJSON(res, 200, {{"ok", true}});
  }

  void runReports(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    if (!c) return;
    auto list = sim_.receivables_->reports(c->id);
    if (!list) return sendInternal(res, list.error());
    sendJSON(res, 200, {{"reports", *list}});
  }

  void putDays(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    auto in = c ? bodyObject(req, res) : std::nullopt;
    if (!in) return;
    // The whole list is read before anything is stored, so one bad day rejects the request and
    // changes nothing. A missing or non-array days hands an empty list to setDayCounts.
    std::vector<DayCount> days;
    if (const json* list = findKey(*in, "days"); list != nullptr && list->is_array()) {
      for (const json& d : *list) {
        DayCount dc;
        JsonFields f(d, "day");
        f.str("date", dc.date);
        f.integer("count", dc.count);
        if (!f.status()) return sendError(res, 400, f.status().error().text());
        days.push_back(dc);
      }
    }
    if (auto st = setDayCounts(store_, c->id, days); !st) return sendInternal(res, st.error());
    sendJSON(res, 200, {{"ok", true}});
  }

  void deleteDay(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    if (!c) return;
    // The first match is the company and the second the date, in the order of the groups in the
    // route's pattern.
    auto n = cloudsim::deleteDay(store_, c->id, req.matches[2]);
    if (!n) return sendInternal(res, n.error());
    sendJSON(res, 200, {{"deleted", *n}});
  }

  void putSyncState(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    if (!c) return;
    // Parsed directly instead of with bodyObject, because a JSON null is a valid body here: it
    // leaves state empty, which stores that the company has no sync state.
    auto j = parseJSON(req.body);
    if (!j) return sendError(res, 400, j.error().text());
    std::optional<SyncStateRow> state;
    if (!j->is_null()) {
      // Built from scratch and not from the stored row, so fields left out fall back to their
      // defaults, unlike in putOrg.
      SyncStateRow s;
      JsonFields f(*j, "syncState");
      f.str("lastSyncDate", s.lastSyncDate);
      f.integer("lastAlterId", s.lastAlterId);
      f.str("lastSyncSuccessfulAt", s.lastSyncSuccessfulAt);
      f.str("lastError", s.lastError);
      if (!f.status()) return sendError(res, 400, f.status().error().text());
      state = s;
    }
    if (auto st = setSyncState(store_, c->id, state); !st) return sendInternal(res, st.error());
    sendJSON(res, 200, {{"ok", true}});
  }

  void addRefetch(const Req& req, Res& res) {
    auto c = adminCompany(req, res);
    auto in = c ? bodyObject(req, res) : std::nullopt;
    if (!in) return;
    std::string from;
    std::string to;
    JsonFields f(*in, "refetch");
    f.str("from", from);
    f.str("to", to);
    // Both ends are required, but their order and format are not checked here.
    if (!f.status() || from.empty() || to.empty())
      return sendError(res, 400, "from and to are required");
    auto r = cloudsim::addRefetch(store_, c->id, from, to);
    if (!r) return sendInternal(res, r.error());
    sendJSON(res, 200, {{"jobId", r->id}, {"from", r->from}, {"to", r->to}});
  }

 private:
  // The session of the request's bearer token; sends 401 when there is none.
  std::optional<SessionRow> authed(const Req& req, Res& res) {
    // An outer error is a failing store and gives 500; an empty value is an unknown or absent
    // token and gives 401. In both cases the answer is already set and the caller must return.
    auto s = lookupSession(store_, bearer(req));
    if (!s) {
      sendInternal(res, s.error());
      return std::nullopt;
    }
    if (!*s) sendError(res, 401, "Unauthorized", "UNAUTHORIZED");
    return *s;
  }

  // The company of an admin path, or a 404.
  std::optional<CompanyRow> adminCompany(const Req& req, Res& res) {
    // The id is the first group of the route's pattern, so handlers that use this must be
    // registered with the company prefix.
    auto c = findCompany(store_, "", req.matches[1]);
    if (!c)
      sendInternal(res, c.error());
    else if (!*c)
      sendError(res, 404, "no such company");
    // Empty after either failure, with the answer already set, so callers test one thing.
    return c ? *c : std::nullopt;
  }

  CloudSim& sim_;
  Store& store_;
};

// Registers the checks that run before any route, then the routes themselves. The handlers keep
// references to this object, so it must outlive the server's use of them.
void CloudSim::installRoutes(httplib::Server& svr) {
  svr.set_pre_routing_handler([this](const Req& req, Res& res) {
    // Admin paths are settled before the faults are looked at, so a fault can still be cleared
    // while it makes the other endpoints fail. The client's address is the only condition; no
    // token is asked for.
    if (req.path.starts_with("/__admin/")) {
      if (isLoopback(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
      sendError(res, 403, "admin endpoints answer loopback clients only");
      return httplib::Server::HandlerResponse::Handled;
    }
    // applyFault returns false for "slow", so the request then goes on to its route after the
    // delay.
    if (auto f = faults_.take(req.path); f && applyFault(*f, res))
      return httplib::Server::HandlerResponse::Handled;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // An exception that leaves a handler becomes a JSON 500 without its text, whereas sendInternal
  // passes the error's text on.
  svr.set_exception_handler([](const Req&, Res& res, const std::exception_ptr&) {
    sendError(res, 500, "Internal server error", "INTERNAL_SERVER_ERROR");
  });

  // Each registered handler holds a copy of this pointer, so the instance lives as long as the
  // handlers do.
  auto r = std::make_shared<Routes>(*this);
  // Turns a member function into the callable httplib expects, bound to the shared instance.
  auto on = [r](void (Routes::*h)(const Req&, Res&)) {
    return [r, h](const Req& req, Res& res) { ((*r).*h)(req, res); };
  };
  // The group stops at a slash, so the id cannot swallow the suffixes added below. It is match 1
  // in all these routes, which adminCompany relies on.
  const std::string company = R"(/__admin/companies/([^/]+))";
  svr.Post("/api/auth/sign-in/email", on(&Routes::signIn));
  svr.Get("/api/auth/get-session", on(&Routes::getSession));
  svr.Post("/api/auth/sign-out", on(&Routes::signOut));
  svr.Get("/api/org/tally/companies", on(&Routes::listCompanies));
  svr.Post("/api/org/tally/companies", on(&Routes::createCompany));
  svr.Get("/api/org/tally/day-book/coverage", on(&Routes::coverage));
  svr.Post("/__admin/fault", on(&Routes::setFault));
  svr.Post("/__admin/users", on(&Routes::putUser));
  svr.Put(R"(/__admin/orgs/([^/]+))", on(&Routes::putOrg));
  svr.Post("/__admin/historical-names", on(&Routes::addHistoricalName));
  svr.Post("/__admin/companies", on(&Routes::adminCreateCompany));
  svr.Post(company + "/role", on(&Routes::setRole));
  svr.Post(company + "/receivables", on(&Routes::setReceivables));
  svr.Get(company + "/run-reports", on(&Routes::runReports));
  svr.Put(company + "/days", on(&Routes::putDays));
  // The date is match 2. The pattern checks its shape alone, so 2024-99-99 still reaches the
  // handler.
  svr.Delete(company + R"(/days/(\d{4}-\d{2}-\d{2}))", on(&Routes::deleteDay));
  svr.Put(company + "/sync-state", on(&Routes::putSyncState));
  svr.Post(company + "/refetch", on(&Routes::addRefetch));

  // httplib tries handlers of a method in the order they were added, so the routes above win over
  // any added here with a matching path.
  installImportRoutes(svr);
}

}  // namespace tavrix::cloudsim
