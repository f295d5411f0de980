// Web addresses parsed and written the way browsers do (the WHATWG URL standard).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane {

/// A parsed absolute address. Hosts of the special schemes (http, https, ws, wss, ftp, file)
/// are lower-cased, IDNA-encoded and IP-normalised; a default port is dropped; the path is
/// percent-encoded and its dot segments resolved.
class Url {
 public:
  /// Parses `input`, relative to `base` when one is given. The error is one short phrase
  /// ("relative URL without a base", "invalid port number").
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  /// The whole address as text (its "href").
  std::string href() const;
  /// "scheme://host[:port]" for http(s), ws(s) and ftp addresses; "null" for every other.
  std::string origin() const;
  /// The path as it is written in the address ("/a/b", or the opaque path of mailto:).
  std::string pathname() const;
  /// Replaces the path as the pathname setter of the standard does; a special address's empty
  /// path becomes "/". Ignored for addresses with an opaque path.
  void set_pathname(std::string_view path);
  /// Appends one name=value pair to the query, both form-encoded ("/" as %2F, space as "+").
  void append_query_pair(std::string_view name, std::string_view value);

  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  /// The serialised host: a lower-case domain, a dotted IPv4 address or a bracketed IPv6
  /// address; none for addresses without a host.
  const std::optional<std::string>& host() const { return host_; }
  /// The explicit port; none when absent or the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  /// The port that a connection uses: the explicit one or the scheme's default.
  std::optional<std::uint16_t> port_or_default() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  void clear_query() { query_.reset(); }
  /// Replaces the query with text already in its written (percent-encoded) form.
  void set_query(std::optional<std::string> query);
  /// Removes the user name and password written before the host.
  void clear_credentials();
  void clear_fragment() { fragment_.reset(); }

  bool is_special() const;

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  bool opaque_path_ = false;
  std::string opaque_;  // the path of an address like mailto:someone
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

/// True for "localhost" and names ending in ".localhost" (ASCII case-insensitive).
bool is_localhost_name(std::string_view host);

/// `text` with every "%XX" of two hexadecimal digits replaced by its byte.
std::string percent_decode(std::string_view text);

/// application/x-www-form-urlencoded form of one text: alphanumerics and "*-._" stay, a space
/// becomes "+", every other byte %XX.
std::string form_urlencode(std::string_view text);

}  // namespace sorvane
