#include "main/secret_service_store.h"

#include <libsecret/secret.h>

#include <string>

#include "base/owned.h"
#include "base/product.h"
#include "base/utf8.h"

namespace sorvane {
namespace {

const SecretSchema* credential_schema() {
  // DONT_MATCH_NAME: entries are found by their two attributes alone, whoever stored them.
  static const SecretSchema schema = {
      "com.ashgrove.sorvane.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  return &schema;
}

using ErrorOwner = Owned<GError, g_error_free>;
using ValueRef = Owned<SecretValue, secret_value_unref>;

// The store's text for a failure of libsecret.
std::string store_error_text(const ErrorOwner& error) {
  std::string message = error && error->message ? error->message : "unknown error";
  // No bus, no service, or a service that went away: the store cannot be reached at all.
  if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)) {
    return "Couldn't access platform secure storage: " + message;
  }
  return "Platform secure storage failure: " + message;
}

// Whether storing failed because the keyring is locked, or there is none to store into: the
// Secret Service asks the desktop to unlock or create it, and this is what a cancelled (or
// unshowable) prompt leaves. A locked collection refuses the item; a missing one is an object
// that does not exist at its path.
bool keyring_closed(const ErrorOwner& error) {
  if (!error) return false;
  if (error->domain == SECRET_ERROR) {
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  return error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT);
}

class SecretServiceStore : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view account) override {
    std::string name(account);
    ErrorOwner error;
    ValueRef found(secret_password_lookup_binary_sync(credential_schema(), nullptr, out_param(error), "service",
                                                      service_.c_str(), "account", name.c_str(), nullptr));
    if (error) return fail(store_error_text(error));
    if (!found) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(found.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!utf8::is_valid(text)) return fail("Data is not UTF-8 encoded");
    return std::optional<std::string>(std::move(text));
  }

  Status set(std::string_view account, std::string_view secret) override {
    if (!secret_fits_store(secret)) return fail(std::string(kSecretTooLong));
    std::string name(account);
    std::string label = name + "." + service_;
    ValueRef value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    ErrorOwner error;
    gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value.get(), nullptr, out_param(error), "service",
                                                        service_.c_str(), "account", name.c_str(), nullptr);
    if (keyring_closed(error)) return fail(std::string(kKeyringLockedOrMissing));
    if (!stored || error) return fail(store_error_text(error));
    return {};
  }

  Result<bool> remove(std::string_view account) override {
    std::string name(account);
    ErrorOwner error;
    gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, out_param(error), "service",
                                                  service_.c_str(), "account", name.c_str(), nullptr);
    if (error) return fail(store_error_text(error));
    return removed != FALSE;
  }

 private:
  std::string service_{product::kIdentifier};
};

}  // namespace

std::shared_ptr<SecretStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace sorvane
