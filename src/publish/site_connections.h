// The Ghost and WordPress connections: proving credentials against the site before they are
// stored, the state shown in Settings, and the stored records that publishing loads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"
#include "ghost/ghost_credentials.h"
#include "publish/stored_credentials.h"
#include "publish_transport/publish_http.h"
#include "publish_transport/publish_platform.h"
#include "wordpress/wordpress_credentials.h"

namespace sorvane {

/// What the page is told about one site platform; the stored key or password never is.
struct PublishConnection {
  bool connected = false;
  std::optional<std::string> site;
  std::optional<std::string> account;
};

/// The stored Ghost record; none without an entry. An unreadable record is a keyring error
/// that asks to connect again.
Result<std::optional<ghost::Credentials>, AppError> read_ghost_site(const CredentialReader& read);
/// The stored WordPress record, likewise.
Result<std::optional<wordpress::Credentials>, AppError> read_wordpress_site(const CredentialReader& read);

/// The stored Ghost record for publishing; none stored is "Ghost is not connected: ...".
Result<ghost::Credentials, AppError> load_ghost_credential(const CredentialReader& read);
/// The stored WordPress record for publishing; none stored is "WordPress is not connected: ...".
Result<wordpress::Credentials, AppError> load_wordpress_credential(const CredentialReader& read);

/// The connection as Settings shows it: the site, and the Ghost site's title.
Result<PublishConnection, AppError> ghost_connection_status(const CredentialReader& read);
/// The connection as Settings shows it: the site, and the account's display name (or the user
/// name when the site gave none).
Result<PublishConnection, AppError> wordpress_connection_status(const CredentialReader& read);

/// Checks the key, then asks the site for its title and for one post; only when both answers
/// are successes is the record stored. A failure leaves an earlier connection as it was.
Result<PublishConnection, AppError> connect_ghost(const CredentialStore& store, std::string_view site,
                                                  std::string_view key, const PublishEndpoints& endpoints);
/// Checks that the user name and application password log in and may write posts, then stores
/// the record with the account's display name.
Result<PublishConnection, AppError> connect_wordpress(const CredentialStore& store, std::string_view site,
                                                      std::string_view username, std::string_view password,
                                                      const PublishEndpoints& endpoints);

/// Deletes the stored record (or the Medium token); deleting nothing succeeds.
Result<void, AppError> disconnect_platform(const CredentialStore& store, PublishPlatform platform);

}  // namespace sorvane
