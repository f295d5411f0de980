#include "base/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "base/hex.h"

namespace sorvane {
namespace {

constexpr std::uint32_t kEof = 0xFFFFFFFF;

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};
constexpr std::array<SpecialScheme, 6> kSpecial = {{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
}};

const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecial) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_value(c) >= 0; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets of the standard, as predicates over one byte.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_percent_byte(unsigned char b, std::string& out) {
  out += '%';
  out += kUpperHexDigits[b >> 4];
  out += kUpperHexDigits[b & 0xF];
}

void percent_encode(char c, EncodeSet set, std::string& out) {
  auto b = static_cast<unsigned char>(c);
  if (in_set(b, set)) append_percent_byte(b, out);
  else out += c;
}

std::string decode_percent_bytes(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
bool forbidden_domain_byte(unsigned char c) {
  return forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 --------------------------------------------------------------------------------

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x. Answers none
// when the text is not a number of that radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    // Anything past 2^32 is refused later; saturating keeps huge inputs from wrapping.
    value = value > (1ull << 40) ? value : value * radix + d;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- IPv6 --------------------------------------------------------------------------------

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  const auto bad = fail("invalid IPv6 address");
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad;
      p -= length;
      if (piece > 6) return bad;
      int seen = 0;
      while (p < in.size()) {
        std::optional<std::uint32_t> octet;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return bad;
        }
        if (!is_digit(at(p))) return bad;
        while (is_digit(at(p))) {
          std::uint32_t d = at(p) - '0';
          if (!octet) octet = d;
          else if (*octet == 0) return bad;
          else octet = *octet * 10 + d;
          if (*octet > 255) return bad;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *octet);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return bad;
    } else if (p < in.size()) {
      return bad;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // Compress the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, a[i], 16).ptr;
    out.append(buf, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- hosts -------------------------------------------------------------------------------

Result<std::string> domain_to_ascii(const std::string& domain) {
  bool plain = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) {
    std::string lowered(domain.size(), '\0');
    std::transform(domain.begin(), domain.end(), lowered.begin(), lower);
    bool punycode = lowered.rfind("xn--", 0) == 0 || lowered.find(".xn--") != std::string::npos;
    if (!punycode) return lowered;
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (U_FAILURE(status)) return fail("invalid international domain name");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // The standard does not check hyphens or DNS lengths; only real mapping faults count.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length == 0) {
    return fail("invalid international domain name");
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
    auto address = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return serialize_ipv6(address);
  }
  if (!special) {
    std::string out;
    for (char c : input) {
      if (forbidden_host_byte(static_cast<unsigned char>(c))) return fail("invalid domain character");
      percent_encode(c, EncodeSet::C0Control, out);
    }
    return out;
  }
  if (input.empty()) return fail("empty host");
  auto ascii = TRY(domain_to_ascii(decode_percent_bytes(input)));
  for (char c : ascii) {
    if (forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("invalid domain character");
  }
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l(s);
  std::transform(l.begin(), l.end(), l.begin(), lower);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

// The basic URL parser of the standard as a state machine over bytes. Every delimiter is ASCII,
// so walking UTF-8 bytes and percent-encoding each non-ASCII byte gives the standard's result.
class UrlParser {
 public:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port,
    File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Runs from `state`; starting in PathStart with `override_` set is the pathname setter.
  Result<Url> run(State state = State::SchemeStart) {
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (p_ = 0; p_ <= size; ++p_) {
      std::uint32_t c = p_ < static_cast<std::ptrdiff_t>(input_.size())
                            ? static_cast<unsigned char>(input_[p_])
                            : kEof;
      switch (state) {
        case State::SchemeStart:
          if (c != kEof && is_alpha(static_cast<char>(c))) {
            buffer += lower(static_cast<char>(c));
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --p_;
          }
          break;
        case State::Scheme:
          if (c != kEof && (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
            buffer += lower(static_cast<char>(c));
          } else if (c == ':') {
            url_.scheme_ = buffer;
            buffer.clear();
            if (url_.scheme_ == "file") {
              state = State::File;
            } else if (url_.is_special() && base_ && base_->scheme_ == url_.scheme_) {
              state = State::SpecialRelativeOrAuthority;
            } else if (url_.is_special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (remaining_starts_with('/')) {
              state = State::PathOrAuthority;
              ++p_;
            } else {
              url_.opaque_path_ = true;
              state = State::OpaquePath;
            }
          } else {
            buffer.clear();
            state = State::NoScheme;
            p_ = -1;
          }
          break;
        case State::NoScheme:
          if (!base_ || (base_->opaque_path_ && c != '#')) return fail("relative URL without a base");
          if (base_->opaque_path_ && c == '#') {
            url_.scheme_ = base_->scheme_;
            url_.opaque_path_ = true;
            url_.opaque_ = base_->opaque_;
            url_.query_ = base_->query_;
            url_.fragment_ = "";
            state = State::Fragment;
          } else {
            state = base_->scheme_ != "file" ? State::Relative : State::File;
            --p_;
          }
          break;
        case State::SpecialRelativeOrAuthority:
          if (c == '/' && remaining_starts_with('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p_;
          } else {
            state = State::Relative;
            --p_;
          }
          break;
        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p_;
          }
          break;
        case State::Relative:
          url_.scheme_ = base_->scheme_;
          if (c == '/' || (url_.is_special() && c == '\\')) {
            state = State::RelativeSlash;
          } else {
            copy_authority_from_base();
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (!begin_query_or_fragment(c, state) && c != kEof) {
              url_.query_.reset();
              shorten_path();
              state = State::Path;
              --p_;
            }
          }
          break;
        case State::RelativeSlash:
          if (url_.is_special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::Authority;
          } else {
            copy_authority_from_base();
            state = State::Path;
            --p_;
          }
          break;
        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && remaining_starts_with('/')) ++p_;
          else --p_;
          break;
        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p_;
          }
          break;
        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode(b, EncodeSet::Userinfo, password_token_seen ? url_.password_ : url_.username_);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return fail("empty host");
            p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail("empty host");
            TRY(take_host(buffer, url_.is_special()));
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
            --p_;
            if (url_.is_special() && buffer.empty()) return fail("empty host");
            TRY(take_host(buffer, url_.is_special()));
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;
        case State::Port:
          if (c != kEof && is_digit(static_cast<char>(c))) {
            buffer += static_cast<char>(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
            if (!buffer.empty()) {
              std::uint64_t port = 0;
              for (char d : buffer) {
                port = port * 10 + (d - '0');
                if (port > 65535) return fail("invalid port number");
              }
              auto special = special_scheme(url_.scheme_);
              if (special && special->port && *special->port == port) url_.port_.reset();
              else url_.port_ = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = State::PathStart;
            --p_;
          } else {
            return fail("invalid port number");
          }
          break;
        case State::File:
          url_.scheme_ = "file";
          url_.host_ = "";
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (!begin_query_or_fragment(c, state) && c != kEof) {
              url_.query_.reset();
              if (!starts_with_windows_drive_letter(rest())) shorten_path();
              else url_.path_.clear();
              state = State::Path;
              --p_;
            }
          } else {
            state = State::Path;
            --p_;
          }
          break;
        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            if (base_ && base_->scheme_ == "file") {
              url_.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(rest()) && !base_->path_.empty() &&
                  is_windows_drive_letter(base_->path_[0], true)) {
                url_.path_.push_back(base_->path_[0]);
              }
            }
            state = State::Path;
            --p_;
          }
          break;
        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_windows_drive_letter(buffer)) {
              state = State::Path;
            } else if (buffer.empty()) {
              url_.host_ = "";
              state = State::PathStart;
            } else {
              TRY(take_host(buffer, true));
              if (url_.host_ == "localhost") url_.host_ = "";
              state = State::PathStart;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::PathStart:
          if (url_.is_special()) {
            state = State::Path;
            if (c != '/' && c != '\\') --p_;
          } else if (override_ || !begin_query_or_fragment(c, state)) {
            if (c != kEof) {
              state = State::Path;
              if (c != '/') --p_;
            } else if (override_ && !url_.host_) {
              url_.path_.push_back("");
            }
          }
          break;
        case State::Path:
          if (c == kEof || c == '/' || (url_.is_special() && c == '\\') || (!override_ && (c == '?' || c == '#'))) {
            end_path_segment(buffer, c);
            if (!override_) begin_query_or_fragment(c, state);
          } else {
            percent_encode(static_cast<char>(c), EncodeSet::Path, buffer);
          }
          break;
        case State::OpaquePath:
          if (!begin_query_or_fragment(c, state) && c != kEof) {
            percent_encode(static_cast<char>(c), EncodeSet::C0Control, url_.opaque_);
          }
          break;
        case State::Query:
          if (c == '#' || c == kEof) {
            auto set = url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            for (char b : buffer) percent_encode(b, set, *url_.query_);
            buffer.clear();
            if (c == '#') {
              url_.fragment_ = "";
              state = State::Fragment;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::Fragment:
          if (c != kEof) percent_encode(static_cast<char>(c), EncodeSet::Fragment, *url_.fragment_);
          break;
      }
    }
    return std::move(url_);
  }

  // The pathname setter of the standard: the path states alone, '?' and '#' taken as path
  // characters.
  static void set_path(Url& url, std::string_view path) {
    UrlParser parser{std::string(path), nullptr};
    parser.url_ = std::move(url);
    parser.url_.path_.clear();
    parser.override_ = true;
    url = std::move(parser.run(State::PathStart)).value();
  }

 private:
  bool remaining_starts_with(char c) const {
    return p_ + 1 < static_cast<std::ptrdiff_t>(input_.size()) && input_[p_ + 1] == c;
  }
  std::string_view rest() const {
    return std::string_view(input_).substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(p_, 0)));
  }
  // A "?" starts the query and a "#" the fragment; false for any other character.
  bool begin_query_or_fragment(std::uint32_t c, State& state) {
    if (c == '?') {
      url_.query_ = "";
      state = State::Query;
    } else if (c == '#') {
      url_.fragment_ = "";
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  }
  // Parses the host gathered in `buffer` into the address and empties the buffer.
  Status take_host(std::string& buffer, bool special) {
    auto host = TRY(parse_host(buffer, special));
    url_.host_ = std::move(host);
    buffer.clear();
    return {};
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && is_windows_drive_letter(url_.path_[0], true)) return;
    if (!url_.path_.empty()) url_.path_.pop_back();
  }
  void end_path_segment(std::string& buffer, std::uint32_t c) {
    bool slash = c == '/' || (url_.is_special() && c == '\\');
    if (is_double_dot(buffer)) {
      shorten_path();
      if (!slash) url_.path_.push_back("");
    } else if (is_single_dot(buffer) && !slash) {
      url_.path_.push_back("");
    } else if (!is_single_dot(buffer)) {
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
      url_.path_.push_back(buffer);
    }
    buffer.clear();
  }

  std::string input_;
  const Url* base_;
  Url url_;
  std::ptrdiff_t p_ = 0;
  bool override_ = false;
};

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return UrlParser(std::move(cleaned), base).run();
}

bool Url::is_special() const { return special_scheme(scheme_) != nullptr; }

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  auto special = special_scheme(scheme_);
  return special ? special->port : std::nullopt;
}

std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) out.append("/").append(segment);
  return out;
}

void Url::set_pathname(std::string_view path) {
  if (opaque_path_) return;
  UrlParser::set_path(*this, path);
}

void Url::clear_credentials() {
  username_.clear();
  password_.clear();
}

void Url::set_query(std::optional<std::string> query) { query_ = std::move(query); }

void Url::append_query_pair(std::string_view name, std::string_view value) {
  if (!query_) query_ = "";
  if (!query_->empty()) *query_ += '&';
  *query_ += form_urlencode(name);
  *query_ += '=';
  *query_ += form_urlencode(value);
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (!is_special() || scheme_ == "file" || !host_) return "null";
  std::string out = scheme_ + "://" + *host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::string percent_decode(std::string_view text) { return decode_percent_bytes(text); }

bool is_localhost_name(std::string_view host) {
  std::string l(host);
  std::transform(l.begin(), l.end(), l.begin(), lower);
  return l == "localhost" || (l.size() > 10 && l.ends_with(".localhost"));
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent_byte(static_cast<unsigned char>(c), out);
    }
  }
  return out;
}

}  // namespace sorvane
