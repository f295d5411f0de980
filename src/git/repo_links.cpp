#include "git/repo_links.h"

#include "base/url.h"
#include "base/utf8.h"

namespace sorvane::git {

namespace {
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool is_web_scheme(std::string_view scheme) {
  std::string lower = utf8::ascii_lower(scheme);
  return lower == "http" || lower == "https";
}

// Splits "user@host" at its last "@".
std::pair<std::optional<std::string_view>, std::string_view> split_user(std::string_view authority) {
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return {std::nullopt, authority};
  return {authority.substr(0, at), authority.substr(at + 1)};
}
}  // namespace

LinkKind repo_link_kind(std::string_view link) {
  if (link.size() >= 8 && starts_with(link, "https://")) return LinkKind::Https;
  if (ssh_link_parts(link)) return LinkKind::Ssh;
  return LinkKind::Other;
}

std::optional<SshLinkParts> ssh_link_parts(std::string_view link) {
  if (starts_with(link, "ssh://")) {
    std::string_view rest = link.substr(6);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto [user, host_port] = split_user(rest.substr(0, slash));
    return SshLinkParts{host_port.substr(0, host_port.find(':')), user, rest.substr(slash + 1)};
  }
  if (link.find("://") != std::string_view::npos) return std::nullopt;
  auto colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view before = link.substr(0, colon);
  std::string_view path = link.substr(colon + 1);
  if (before.find('/') != std::string_view::npos || path.empty()) return std::nullopt;
  auto [user, host] = split_user(before);
  return SshLinkParts{host, user, path};
}

std::optional<std::string> web_link_host(std::string_view link) {
  auto scheme_end = link.find("://");
  if (scheme_end == std::string_view::npos || !is_web_scheme(link.substr(0, scheme_end))) return std::nullopt;
  auto url = Url::parse(link);
  if (!url || !url->host() || url->host()->empty()) return std::nullopt;
  // The plain reading, as git and libgit2 split a link's text.
  std::string_view rest = link.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host_port = split_user(authority).second;
  std::string_view host;
  if (host_port.starts_with('[')) {
    auto close = host_port.find(']');
    host = close == std::string_view::npos ? host_port : host_port.substr(0, close + 1);
  } else {
    host = host_port.substr(0, host_port.find(':'));
  }
  if (utf8::ascii_lower(host) != *url->host()) return std::nullopt;
  return *url->host();
}

std::optional<std::string> remote_link_parts(std::string_view link) {
  if (starts_with(link, "https://") || starts_with(link, "http://")) return web_link_host(link);
  auto parts = ssh_link_parts(link);
  if (!parts || parts->host.empty()) return std::nullopt;
  return utf8::ascii_lower(parts->host);
}

std::string link_without_secrets(std::string_view link) {
  auto scheme_end = link.find("://");
  if (scheme_end == std::string_view::npos) return std::string(link);
  bool web = is_web_scheme(link.substr(0, scheme_end));
  // A web link's query and fragment may carry a token ("?private_token=…"): neither is shown.
  if (web) link = link.substr(0, link.find_first_of("?#"));
  std::size_t authority_start = scheme_end + 3;
  // The URL rules end a web link's authority at a backslash too: what stands after one is
  // shown, so that the host the link reaches is the one the user sees.
  std::size_t authority_end = link.find_first_of(web ? "/?#\\" : "/?#", authority_start);
  if (authority_end == std::string_view::npos) authority_end = link.size();
  std::string_view authority = link.substr(authority_start, authority_end - authority_start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(link);
  // An http(s) user name is often the token itself; any other scheme keeps its login name
  // and loses only a password after it.
  std::string_view kept;
  if (!web) {
    std::string_view user_info = authority.substr(0, at);
    kept = user_info.substr(0, user_info.find(':'));
  }
  std::string shown(link.substr(0, authority_start));
  if (!kept.empty()) shown.append(kept).append("@");
  shown.append(link.substr(authority_start + at + 1));
  return shown;
}

}  // namespace sorvane::git
