#include "publish_transport/site_address.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/quoted_input.h"
#include "base/ip_ranges.h"
#include "base/url.h"
#include "publish_transport/reply_text.h"

namespace sorvane {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Where the first suffix occurrence that ends the path or a path segment starts.
std::optional<std::size_t> admin_path_cut(std::string_view path, std::span<const std::string_view> suffixes) {
  const std::string lowered = ascii_lower(path);
  std::optional<std::size_t> cut;
  for (std::string_view suffix : suffixes) {
    for (auto at = lowered.find(suffix); at != std::string::npos; at = lowered.find(suffix, at + 1)) {
      std::size_t after = at + suffix.size();
      if (after == lowered.size() || lowered[after] == '/') {
        cut = cut ? std::min(*cut, at) : at;
        break;
      }
    }
  }
  return cut;
}

}  // namespace

Result<std::string, AppError> normalize_site_address(std::string_view typed,
                                                     std::span<const std::string_view> suffixes) {
  const std::string trimmed(trim_white_space(typed));
  if (trimmed.empty()) return fail(AppError::message("enter the site's address"));
  const std::string candidate = trimmed.find("://") != std::string::npos ? trimmed : "https://" + trimmed;
  auto url = Url::parse(candidate);
  if (!url || !url->host() || url->host()->empty() || (url->scheme() != "http" && url->scheme() != "https")) {
    return fail(AppError::message(quoted_input(trimmed) + " is not a web address"));
  }
  // A login is refused first, so that the plain-http message never quotes a password.
  if (!url->username().empty() || !url->password().empty()) {
    return fail(AppError::message("leave the login out of the site address"));
  }
  if (url->scheme() == "http" && !is_localhost_name(*url->host()) && !is_loopback_ip(*url->host())) {
    return fail(AppError::message(input_excerpt(trimmed) +
                                  " is a plain http:// address, which would send your credentials unencrypted; "
                                  "use the site's https:// address"));
  }
  url->clear_query();
  url->clear_fragment();
  const std::string pathname = url->pathname();
  std::string_view path = without_trailing_slashes(pathname);
  if (auto cut = admin_path_cut(path, suffixes)) path = path.substr(0, *cut);
  url->set_pathname(std::string(path));
  return std::string(without_trailing_slashes(url->href()));
}

Result<std::optional<std::string>, AppError> check_canonical_url(const std::optional<std::string>& input) {
  if (!input) return std::optional<std::string>();
  const std::string trimmed(trim_white_space(*input));
  if (trimmed.empty()) return std::optional<std::string>();
  auto url = Url::parse(trimmed);
  if (url && (url->scheme() == "http" || url->scheme() == "https") && url->host() && !url->host()->empty()) {
    return std::optional<std::string>(url->href());
  }
  return fail(AppError::message("the canonical URL " + quoted_input(trimmed) + " is not a valid http(s) address"));
}

std::string upload_file_name(std::string_view extension) {
  // The first six bytes of a version-4 UUID are all random; only they are used.
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "getrandom");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "sorvane-";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  return name + "." + std::string(extension);
}

}  // namespace sorvane
