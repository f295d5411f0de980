// The stored WordPress connection: the site, the user name and an application password.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::wordpress {

/// The credential-store entry of the WordPress connection.
inline constexpr std::string_view kSiteEntry = "wordpress_site";

/// The stored record. `site` is the normalised address (no trailing "/"); `account` the
/// display name from the login check (may be empty).
struct Credentials {
  std::string site;
  std::string username;
  std::string password;
  std::string account;
};

/// The record as stored (compact, through `dump_json`): keys site, username, password, account in this order.
OrderedJson to_json(const Credentials& credentials);

/// Reads a stored record: `site`, `username` and `password` required, a missing `account`
/// reads as empty, other keys ignored. The error is the JSON reader's description.
Result<Credentials> parse_credentials(std::string_view text);

}  // namespace sorvane::wordpress
