// Organisations, users and sessions of the simulated service. Passwords
// are kept as salted PBKDF2 hashes and session tokens as SHA-256 hashes, so
// the database never holds a usable secret.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "sim/cloud/store.h"

namespace tavrix::cloudsim {

struct Org {
  std::string id, name, createdAt;  // createdAt: yyyy-mm-dd
};

struct UserRow {
  std::string id, email, name, role, organizationId;
};

struct SessionRow {
  std::string expiresAt, clientType;
  UserRow user;
};

// Creates the organisation, or renames and re-dates the one with this id.
Result<Org> putOrg(Store& s, const Org& org);
Result<std::optional<Org>> getOrg(Store& s, const std::string& id);

// Creates the user, or replaces name, role, organisation and password of
// the one with this e-mail address (compared without regard to case).
Result<UserRow> putUser(Store& s, const std::string& email, const std::string& password,
                        const std::string& name, const std::string& role, const std::string& orgId);
// The user when the password is right; nullopt otherwise.
Result<std::optional<UserRow>> checkPassword(Store& s, const std::string& email,
                                             const std::string& password);

// A new session; returns its bearer token (only its hash is stored).
Result<std::string> createSession(Store& s, const std::string& userId,
                                  const std::string& clientType, long long ttlSeconds);
// The live session of a token; nullopt when unknown or expired.
Result<std::optional<SessionRow>> lookupSession(Store& s, const std::string& token);
Status deleteSession(Store& s, const std::string& token);

}  // namespace tavrix::cloudsim
