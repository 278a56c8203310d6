// libsecret keeps each token as a password item with the attributes
// service and account, labelled "tavrix-sync-agent:" + account.
#include <libsecret/secret.h>

#include "store/credentials.h"

namespace tavrix::store {

namespace {

// The schema is static, so the pointer stays valid after the return. DONT_MATCH_NAME makes lookups
// go by the attributes alone, so an item saved under another schema name is found too. The null
// name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"io.tavrix.SyncAgent.Token",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Owns the GError a libsecret call may set, and frees it on every way out. A call must be given &e
// while e is still null, so each method uses a fresh one.
struct GErrorPtr {
  GError* e = nullptr;
  ~GErrorPtr() {
    if (e != nullptr) g_error_free(e);
  }
  // Despite its name this leaves e in place; the destructor still frees it.
  Error take() const {
    return Error::make(e->message != nullptr ? e->message : "secret service error");
  }
};

class SecretServiceStore : public CredentialStore {
 public:
  // Storing again under the same service and account replaces the secret of the existing item.
  Status set(const std::string& service, const std::string& account,
             const std::string& secret) override {
    GErrorPtr err;
    std::string label = std::string(ServiceName) + ":" + account;
    // The attributes are a variadic list of name and value pairs, which the last nullptr must end.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &err.e, "service",
                                             service.c_str(), "account", account.c_str(), nullptr);
    if (!ok)
      return fail(err.e != nullptr ? err.take() : Error::make("secret service refused the item"));
    return {};
  }

  Result<std::string> get(const std::string& service, const std::string& account) override {
    GErrorPtr err;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err.e, "service", service.c_str(),
                                            "account", account.c_str(), nullptr);
    // A null password means "not found" only when no error is set, so the error is checked first;
    // otherwise a failing service would look like a missing token.
    if (err.e != nullptr) return fail(err.take());
    if (pw == nullptr) return fail(ErrNotFound);
    std::string out(pw);
    // libsecret allocated pw, so its own function must free it, after the copy.
    secret_password_free(pw);
    return out;
  }

  Status remove(const std::string& service, const std::string& account) override {
    GErrorPtr err;
    gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &err.e, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (err.e != nullptr) return fail(err.take());
    if (!removed) return fail(ErrNotFound);
    return {};
  }
};

}  // namespace

// The Windows file defines this same function, so a program can link only one of the two.
std::shared_ptr<CredentialStore> newPlatformStore() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace tavrix::store
