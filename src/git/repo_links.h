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

/// The host of an "https://" or "http://" link as the URL rules read it (lower case, an IPv6
/// address in brackets), when the plain reading of its text names the same host: the
/// authority up to the first "/", "?" or "#", the user before its last "@" and the port after
/// the host left out. Nothing when the two readings differ ("https://a.example\@b.example/"
/// reaches a.example by the URL rules and names b.example in its text), or when the link is
/// no URL or has no host.
std::optional<std::string> web_link_host(std::string_view link);

/// The host of a remote's link in ASCII lower case: `web_link_host` of an "https://" or
/// "http://" link, else the host of `ssh_link_parts`; nothing for another scheme, an empty
/// host or a web link whose readings differ.
std::optional<std::string> remote_link_parts(std::string_view link);

/// The link as it may be shown, without its secrets: an http(s) link loses the user
/// information of its authority (a user name, a password or an access token before "@") and
/// its query and fragment (where a token may ride as "?private_token=…"); another
/// "scheme://" link loses only a password after its user name. Login names (of "ssh://" and
/// scp-like links) stay: they are no secret, and without them the link would name another
/// account.
std::string link_without_secrets(std::string_view link);

}  // namespace sorvane::git
