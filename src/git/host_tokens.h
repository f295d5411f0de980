// The access token of each HTTPS server, kept in the credential entry "git_tokens", and the
// check that asks a server who owns a token before it is stored.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/credential_access.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "git/remote_watch.h"

namespace sorvane::git {

/// The credential-store entry of the host tokens.
inline constexpr std::string_view kTokensEntry = "git_tokens";

struct TokenEntry {
  std::string token;
  std::optional<std::string> login;
};

/// Host name (as `normalize_git_host` leaves it) to its token, in ascending byte order.
struct Tokens {
  std::map<std::string, TokenEntry> hosts;
};

/// A stored host as the page sees it: never its token.
struct GitAccount {
  std::string host;
  std::optional<std::string> login;
};

OrderedJson to_json(const GitAccount& account);

/// Where the token check reaches its servers: GitHub's API for github.com and the authorities
/// trusted for every server, and how long a git server may stay silent or trickle before a
/// clone, fetch or push gives up on it. Tests point the first two at their peers and shorten
/// the bounds.
struct GitEndpoints {
  std::string github_api_base = "https://api.github.com";
  std::optional<std::filesystem::path> ca_bundle;
  WatchBounds watch;
};

/// Reads a stored record leniently: unknown keys are skipped, and text that is no readable
/// record reads as the empty record.
Tokens parse_tokens(std::string_view text);
/// The stored record (compact, through `dump_json`): {"hosts":{host:{"token":…,"login":…}}}.
OrderedJson to_json(const Tokens& tokens);

/// The stored record; the empty record when there is none; the store's text on failure.
Result<Tokens> load_git_tokens(const CredentialReader& read);
/// Writes the record, or deletes the entry when it holds no host.
Status save_git_tokens(const CredentialStore& store, const Tokens& tokens);

/// The host as typed made into the stored form: trimmed, "https://" prefixes removed, trailing
/// "/" removed, lower case; refused unless made of a-z, 0-9, ".", "-" and ":".
Result<std::string> normalize_git_host(std::string_view typed);

/// Asks the server who owns `token`: the login it reports, none when no server could tell, or
/// "{host} refused this token" on 401 or 403.
Result<std::optional<std::string>> verify_host_token(const std::string& host, const std::string& token,
                                                     const GitEndpoints& endpoints);

/// The stored hosts with their logins, in host order.
Result<std::vector<GitAccount>> git_accounts(const CredentialReader& read);
/// Checks host and token, asks the server, then stores the token for the host.
Result<GitAccount> save_git_account(const CredentialStore& store, std::string_view host, std::string_view token,
                                    const GitEndpoints& endpoints);
/// Removes the host typed (lower-cased) and writes the record back.
Status remove_git_account(const CredentialStore& store, std::string_view host);

}  // namespace sorvane::git
