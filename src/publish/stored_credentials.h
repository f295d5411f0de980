// The stored secrets that publishing reads, through the credential store of the command layer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"

namespace sorvane {

/// Reads one entry of the credential store: its text, none when there is no entry, or the
/// store's own error text. The command layer passes `read_credential`.
using CredentialReader = std::function<Result<std::optional<std::string>>(std::string_view entry)>;

/// The whole credential store as the site connections use it: read, write (which reads back to
/// compare) and delete (an absent entry counts as deleted). Errors are the store's own texts.
struct CredentialStore {
  CredentialReader read;
  std::function<Status(std::string_view entry, std::string_view text)> write;
  std::function<Status(std::string_view entry)> remove;
};

/// The credential-store entry of the Medium integration token.
inline constexpr std::string_view kMediumTokenEntry = "medium_token";

/// The stored Medium token; no entry is `AppError::NotAuthenticated`, a store failure
/// `AppError::Keyring` with the store's text.
Result<std::string, AppError> load_medium_token(const CredentialReader& read_credential);

}  // namespace sorvane
