#include "publish/stored_credentials.h"

namespace sorvane {

Result<std::string, AppError> load_medium_token(const CredentialReader& read_credential) {
  auto stored = read_credential(kMediumTokenEntry);
  if (!stored) return fail(AppError::keyring(stored.error()));
  if (!*stored) return fail(AppError::not_authenticated());
  return std::move(**stored);
}

}  // namespace sorvane
