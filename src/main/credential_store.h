// Named secrets in the system credential store, with the migration of legacy plain files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/credential_access.h"
#include "base/result.h"

namespace sorvane {

/// The system store underneath: one secret per account under the application identifier as
/// service. A missing entry is told apart from a failure; errors are the store's own texts
/// ("Couldn't access platform secure storage: ...", "Platform secure storage failure: ...",
/// or `kKeyringLockedOrMissing` when `set` finds the keyring locked or absent).
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  /// The stored text, none when there is no entry.
  virtual Result<std::optional<std::string>> get(std::string_view account) = 0;
  virtual Status set(std::string_view account, std::string_view secret) = 0;
  /// Removes the entry; answers whether one existed.
  virtual Result<bool> remove(std::string_view account) = 0;
};

/// Installs the process's secret store (the Secret Service at start; another in tests).
void install_secret_store(std::shared_ptr<SecretStore> store);
/// The installed store, or null before one is installed.
std::shared_ptr<SecretStore> installed_secret_store();

/// The stored text of an entry, none when absent (an empty text counts as absent). A legacy
/// plain file of the entry is moved into the store on the way and then removed.
Result<std::optional<std::string>> read_credential(std::string_view entry);
/// Stores `text` under the entry, reads it back to compare, and removes a legacy file.
Status write_credential(std::string_view entry, std::string_view text);
/// Deletes an entry and its legacy file; an absent entry counts as deleted.
Status delete_credential(std::string_view entry);

/// The three operations above, for the modules that take the store as a value.
CredentialStore credential_access();

/// The longest secret the store keeps, in bytes of its UTF-16 form.
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;
/// The store's refusal of a secret over that limit.
inline constexpr std::string_view kSecretTooLong =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
/// Whether a secret fits the store's limit.
bool secret_fits_store(std::string_view secret);

/// The store's text when its keyring is locked, or there is none to keep entries in, and the
/// desktop's prompt to unlock or create one was cancelled (or could not be shown).
inline constexpr std::string_view kKeyringLockedOrMissing = "the system keyring is locked or missing";
/// What writing an entry answers then, in words for the writer who tried to save a secret.
inline constexpr std::string_view kNothingSavedKeyringClosed =
    "your system keyring is locked or missing, so nothing was saved; unlock it (or let your desktop create one) "
    "when it asks, and try again";
/// What reading an entry answers then, when the read would move a secret that an earlier
/// version kept in a plain file into the keyring: the file stays as it was.
inline constexpr std::string_view kNotMovedKeyringClosed =
    "your system keyring is locked or missing, so a secret an earlier version kept in a file could not be moved "
    "into it (the file stays); unlock it (or let your desktop create one) when it asks, and try again";

/// The entry of the retired image-host credentials, removed at every start.
inline constexpr std::string_view kRetiredImageHostEntry = "image_host_creds";

/// Body of the background thread of start-up: deletes the retired entry and writes a failure
/// as one line on standard error.
void remove_retired_credentials();

}  // namespace sorvane
