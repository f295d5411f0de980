// Named secrets in the system credential store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane {

/// The system store underneath: one secret per account under the application identifier as
/// service. A missing entry is told apart from a failure.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  /// The stored text, none when there is no entry; the error is the store's own reason.
  virtual Result<std::optional<std::string>> get(std::string_view account) = 0;
  virtual Status set(std::string_view account, std::string_view secret) = 0;
  /// Removes the entry; answers whether one existed.
  virtual Result<bool> remove(std::string_view account) = 0;
};

/// Installs the process's secret store (the Secret Service at start; another in tests).
void install_secret_store(std::shared_ptr<SecretStore> store);
/// The installed store, or null before one is installed.
std::shared_ptr<SecretStore> installed_secret_store();

/// Deletes an entry; an absent entry counts as deleted.
Status delete_credential(std::string_view entry);

/// The entry of the retired image-host credentials, removed at every start.
inline constexpr std::string_view kRetiredImageHostEntry = "image_host_creds";

/// Body of the background thread of start-up: deletes the retired entry and writes a failure
/// as one line on standard error.
void remove_retired_credentials();

}  // namespace sorvane
