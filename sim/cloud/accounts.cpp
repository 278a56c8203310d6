/*
 * Keeps organisations, users and sessions in SQLite, each function running its SQL inside a
 * callback given to Store::with. Passwords and session tokens are hashed before they are bound, so
 * createSession's return value is the one chance to get a token, and lookupSession and
 * deleteSession find its row by hashing what they are given again. A store call that fails comes
 * back as an error, while a lookup that matches nothing succeeds with an empty optional, so
 * callers have two things to test.
 */
#include "sim/cloud/accounts.h"

#include "sim/cloud/crypto.h"

namespace tavrix::cloudsim {

namespace {

// Takes five columns in a row from first on, in the order id, email, name, role, organization_id.
// Each SELECT that feeds it must keep that order: putUser and checkPassword start at 0,
// lookupSession at 2, after its two session columns.
UserRow readUser(SQLite::Statement& q, int first) {
  return {q.getColumn(first).getString(), q.getColumn(first + 1).getString(),
          q.getColumn(first + 2).getString(), q.getColumn(first + 3).getString(),
          q.getColumn(first + 4).getString()};
}

}  // namespace

Result<Org> putOrg(Store& s, const Org& org) {
  Org o = org;
  if (o.id.empty()) o.id = "org_" + randomHex(8);
  // Filled in before the upsert, so an empty date also re-dates an organisation that exists
  // already. A caller who wants to keep the old date has to read it first and pass it, as
  // CloudSim::seedDemo does.
  if (o.createdAt.empty()) o.createdAt = isoDate();
  auto st = s.with([&](SQLite::Database& db) {
    SQLite::Statement q(
        db,
        "INSERT INTO organizations (id, name, created_at) VALUES (?, ?, ?) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at");
    q.bind(1, o.id);
    q.bind(2, o.name);
    q.bind(3, o.createdAt);
    q.exec();
  });
  if (!st) return fail(st.error());
  return o;
}

Result<std::optional<Org>> getOrg(Store& s, const std::string& id) {
  return s.with([&](SQLite::Database& db) -> std::optional<Org> {
    SQLite::Statement q(db, "SELECT id, name, created_at FROM organizations WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    return Org{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()};
  });
}

Result<UserRow> putUser(Store& s, const std::string& email, const std::string& password,
                        const std::string& name, const std::string& role,
                        const std::string& orgId) {
  PasswordHash h = hashPassword(password);
  return s.with([&](SQLite::Database& db) {
    SQLite::Statement q(
        db,
        "INSERT INTO users (id, email, name, role, organization_id, password_salt, "
        "password_hash, password_iterations) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (email) DO UPDATE SET name = excluded.name, role = excluded.role, "
        "organization_id = excluded.organization_id, password_salt = excluded.password_salt, "
        "password_hash = excluded.password_hash, "
        "password_iterations = excluded.password_iterations");
    // Used only for a new row. When the e-mail address exists, the update leaves id and email
    // alone and this fresh id is dropped.
    q.bind(1, "usr_" + randomHex(8));
    q.bind(2, email);
    q.bind(3, name);
    q.bind(4, role);
    q.bind(5, orgId);
    q.bind(6, h.salt);
    q.bind(7, h.hash);
    q.bind(8, h.iterations);
    q.exec();
    // Read back rather than built from the arguments, because after a conflict the row keeps its
    // earlier id.
    SQLite::Statement r(db,
                        "SELECT id, email, name, role, organization_id FROM users WHERE email = ?");
    r.bind(1, email);
    r.executeStep();
    return readUser(r, 0);
  });
}

Result<std::optional<UserRow>> checkPassword(Store& s, const std::string& email,
                                             const std::string& password) {
  // Carries the row and its hash out of the callback, so the statement is finished before the
  // password is checked.
  struct Found {
    UserRow user;
    PasswordHash hash;
  };
  auto found = s.with([&](SQLite::Database& db) -> std::optional<Found> {
    SQLite::Statement q(
        db,
        "SELECT id, email, name, role, organization_id, password_salt, password_hash, "
        "password_iterations FROM users WHERE email = ?");
    q.bind(1, email);
    if (!q.executeStep()) return std::nullopt;
    return Found{readUser(q, 0),
                 {q.getColumn(5).getString(), q.getColumn(6).getString(), q.getColumn(7).getInt()}};
  });
  if (!found) return fail(found.error());
  // Hashing outside the lock: a slow derivation must not stall other requests.
  if (!*found || !verifyPassword(password, (*found)->hash)) return std::optional<UserRow>{};
  return std::optional<UserRow>{(*found)->user};
}

Result<std::string> createSession(Store& s, const std::string& userId,
                                  const std::string& clientType, long long ttlSeconds) {
  std::string token = randomHex(32);
  auto st = s.with([&](SQLite::Database& db) {
    SQLite::Statement q(
        db,
        "INSERT INTO sessions (token_hash, user_id, client_type, expires_at) VALUES (?, ?, ?, ?)");
    q.bind(1, sha256Hex(token));
    q.bind(2, userId);
    q.bind(3, clientType);
    // With ttlSeconds 0 the session is never live, since lookupSession refuses a stamp equal to
    // the current time.
    q.bind(4, isoTime(ttlSeconds));
    q.exec();
  });
  if (!st) return fail(st.error());
  return token;
}

Result<std::optional<SessionRow>> lookupSession(Store& s, const std::string& token) {
  if (token.empty()) return std::optional<SessionRow>{};
  std::string now = isoTime();
  // The user is joined in at each lookup, so a role or organisation changed by putUser shows at
  // once in sessions already open. A session whose user row is gone is not found.
  return s.with([&](SQLite::Database& db) -> std::optional<SessionRow> {
    SQLite::Statement q(
        db,
        "SELECT s.expires_at, s.client_type, u.id, u.email, u.name, u.role, u.organization_id "
        "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?");
    q.bind(1, sha256Hex(token));
    if (!q.executeStep()) return std::nullopt;
    // Same-format UTC stamps compare as text.
    if (q.getColumn(0).getString() <= now) return std::nullopt;
    return SessionRow{q.getColumn(0).getString(), q.getColumn(1).getString(), readUser(q, 2)};
  });
}

// Deleting an unknown token matches no row and still succeeds, so ending a session twice does no
// harm.
Status deleteSession(Store& s, const std::string& token) {
  return s.with([&](SQLite::Database& db) {
    SQLite::Statement q(db, "DELETE FROM sessions WHERE token_hash = ?");
    q.bind(1, sha256Hex(token));
    q.exec();
  });
}

}  // namespace tavrix::cloudsim
