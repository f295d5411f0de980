// Reading repository links: their kind, the parts of an SSH link, and the host of a remote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvane::git {

enum class LinkKind { Https, Ssh, Other };

/// The parts of an SSH link, each a slice of the link text it was read from.
struct SshLinkParts {
  std::string_view host;
  std::optional<std::string_view> user;
  std::string_view path;
};

/// Https for "https://" links (lower case only), Ssh for links `ssh_link_parts` accepts,
/// Other for everything else ("http://" included).
LinkKind repo_link_kind(std::string_view link);

/// Reads an "ssh://user@host:port/path" link or an scp-like "user@host:path" link; nothing for
/// any other text. No case change, no percent decoding; the port is dropped.
std::optional<SshLinkParts> ssh_link_parts(std::string_view link);

/// The host of a remote's link in ASCII lower case: from the authority of an "https://" or
/// "http://" link, else from `ssh_link_parts`; nothing for another scheme or an empty host.
std::optional<std::string> remote_link_parts(std::string_view link);

/// The link as it may be shown: a "scheme://" link loses the user information of its
/// authority (a user name, a password or an access token before "@"). scp-like links keep
/// their login name, which is no secret and without which the link would name another account.
std::string link_without_user_info(std::string_view link);

}  // namespace sorvane::git
