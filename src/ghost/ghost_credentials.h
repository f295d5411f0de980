// The stored Ghost connection: the site and the Admin API key of a custom integration.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::ghost {

/// The credential-store entry of the Ghost connection.
inline constexpr std::string_view kSiteEntry = "ghost_site";

/// The stored record. `site` is the normalised address (no trailing "/"), `key` the Admin API
/// key as saved, `title` the site's title from the connection check (may be empty).
struct Credentials {
  std::string site;
  std::string key;
  std::string title;
};

/// The record as stored (compact, through `dump_json`): keys site, key, title in this order.
OrderedJson to_json(const Credentials& credentials);

/// Reads a stored record: `site` and `key` required, a missing `title` reads as empty, other
/// keys ignored. The error is the JSON reader's description of the fault.
Result<Credentials> parse_credentials(std::string_view text);

}  // namespace sorvane::ghost
