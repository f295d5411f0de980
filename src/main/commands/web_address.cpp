#include "main/commands/web_address.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace sorvane {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}
bool is_special(std::string_view scheme) { return default_port(scheme) != -1 || scheme == "file"; }

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c >= 0x7f) return true;
  auto in = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return in(" \"<>`");
    case EncodeSet::Query: return in(" \"#<>");
    case EncodeSet::SpecialQuery: return in(" \"#<>'");
    case EncodeSet::Path: return in(" \"#<>?`{}");
    case EncodeSet::Userinfo: return in(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

std::string encode(std::string_view text, EncodeSet set) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (needs_encoding(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal. None when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > 0xffffffffull * 256) return value;  // already too large; stop growing
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

// The IPv4 parser: "127.1", "0x7f.0.0.1" and "2130706433" all name 127.0.0.1.
std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c < 0x80; });
  bool has_ace = false;
  for (std::size_t i = 0; i + 4 <= domain.size(); ++i) {
    if ((i == 0 || domain[i - 1] == '.') && lower(domain[i]) == 'x' && lower(domain[i + 1]) == 'n' &&
        domain[i + 2] == '-' && domain[i + 3] == '-') {
      has_ace = true;
    }
  }
  if (ascii && !has_ace) {
    std::string out = domain;
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Hyphen placement and label length are not errors for the URL Standard.
  constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_EMPTY_LABEL;
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(length);
  return out;
}

bool valid_ipv6(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0 || c == ':' || c == '.'; }) &&
         text.find(':') != std::string_view::npos;
}

std::optional<std::string> parse_host(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    if (input.back() != ']' || !valid_ipv6(input.substr(1, input.size() - 2))) return std::nullopt;
    std::string out(input);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
  }
  auto domain = domain_to_ascii(percent_decode(input));
  if (!domain || domain->empty()) return std::nullopt;
  for (unsigned char c : *domain) {
    if (c <= 0x20 || c == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (ends_in_number(*domain)) return parse_ipv4(*domain);
  return domain;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  std::string l(s);
  std::transform(l.begin(), l.end(), l.begin(), lower);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string normalise_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 1;  // path begins with "/"
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string_view segment = path.substr(start, i - start);
      bool last = i == path.size();
      if (is_double_dot(segment)) {
        if (!segments.empty()) segments.pop_back();
        if (last) segments.emplace_back();
      } else if (is_single_dot(segment)) {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(encode(segment, EncodeSet::Path));
      }
      start = i + 1;
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  std::size_t colon = input.find(':');
  if (input.empty() || !is_alpha(input[0]) || colon == std::string::npos) return std::nullopt;
  WebAddress address;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = input[i];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    address.scheme += lower(c);
  }
  std::string rest = input.substr(colon + 1);

  // Fragment and query split off the same way for every scheme.
  std::string fragment, query;
  bool has_fragment = false, has_query = false;
  if (auto hash = rest.find('#'); hash != std::string::npos) {
    fragment = rest.substr(hash + 1);
    rest.resize(hash);
    has_fragment = true;
  }

  if (!is_special(address.scheme)) {
    if (auto q = rest.find('?'); q != std::string::npos) {
      query = rest.substr(q + 1);
      rest.resize(q);
      has_query = true;
    }
    address.href = address.scheme + ":" + encode(rest, rest.starts_with("//") ? EncodeSet::Path : EncodeSet::C0);
    if (rest.starts_with("//")) {
      std::size_t end = rest.find('/', 2);
      std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
      if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
      address.host = authority;
    }
  } else {
    if (address.scheme == "file") {
      // Never handed on; parsed only far enough to be called an address.
      address.href = address.scheme + ":" + rest;
      return address;
    }
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    if (auto q = rest.find('?'); q != std::string::npos) {
      query = rest.substr(q + 1);
      rest.resize(q);
      has_query = true;
    }
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == '/') ++i;
    std::size_t end = rest.find('/', i);
    std::string authority = rest.substr(i, end == std::string::npos ? std::string::npos : end - i);
    std::string path = end == std::string::npos ? std::string("/") : rest.substr(end);

    std::string userinfo;
    if (auto at = authority.rfind('@'); at != std::string::npos) {
      std::string raw = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto sep = raw.find(':');
      userinfo = encode(raw.substr(0, sep), EncodeSet::Userinfo);
      if (sep != std::string::npos && sep + 1 < raw.size()) {
        userinfo += ":" + encode(raw.substr(sep + 1), EncodeSet::Userinfo);
      }
    }
    std::string host_text = authority, port_text;
    std::size_t port_sep = authority.rfind(':');
    if (port_sep != std::string::npos && authority.find(']', port_sep) == std::string::npos) {
      host_text = authority.substr(0, port_sep);
      port_text = authority.substr(port_sep + 1);
    }
    auto host = parse_host(host_text);
    if (!host) return std::nullopt;
    std::string port;
    if (!port_text.empty()) {
      if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::nullopt;
      std::size_t first = port_text.find_first_not_of('0');
      std::string digits = first == std::string::npos ? "0" : port_text.substr(first);
      if (digits.size() > 5 || std::stoul(digits) > 65535) return std::nullopt;
      if (static_cast<int>(std::stoul(digits)) != default_port(address.scheme)) port = digits;
    }
    address.host = *host;
    address.href = address.scheme + "://" + (userinfo.empty() ? "" : userinfo + "@") + *host +
                   (port.empty() ? "" : ":" + port) + normalise_path(path);
  }
  if (has_query) {
    address.href += "?" + encode(query, is_special(address.scheme) ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  if (has_fragment) address.href += "#" + encode(fragment, EncodeSet::Fragment);
  return address;
}

}  // namespace sorvane
