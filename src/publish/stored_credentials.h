// The stored secrets that publishing reads, through the credential store of the command layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/credential_access.h"
#include "base/result.h"

namespace sorvane {

/// The credential-store entry of the Medium integration token.
inline constexpr std::string_view kMediumTokenEntry = "medium_token";

/// The stored Medium token; no entry is `AppError::NotAuthenticated`, a store failure
/// `AppError::Keyring` with the store's text.
Result<std::string, AppError> load_medium_token(const CredentialReader& read_credential);

}  // namespace sorvane
