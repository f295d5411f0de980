// How modules below the command layer reach the credential store: the command layer hands
// them its functions, so that no module depends on the store's implementation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane {

/// Reads one entry of the credential store: its text, none when there is no entry, or the
/// store's own error text. The command layer passes `read_credential`.
using CredentialReader = std::function<Result<std::optional<std::string>>(std::string_view entry)>;

/// The whole credential store: read, write (which reads back to compare) and delete (an
/// absent entry counts as deleted). Errors are the store's own texts.
struct CredentialStore {
  CredentialReader read;
  std::function<Status(std::string_view entry, std::string_view text)> write;
  std::function<Status(std::string_view entry)> remove;
};

}  // namespace sorvane
