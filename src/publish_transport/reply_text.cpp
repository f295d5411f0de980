#include "publish_transport/reply_text.h"

#include <array>
#include <cstdint>
#include <utility>

namespace sorvane {
namespace {

// One UTF-8 code point starting at `i`: its value and length. Broken bytes count as one
// character of their own so that nothing is lost.
std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + length > s.size()) return {0xFFFD, 1};
  std::uint32_t value = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (c & 0x3F);
  }
  return {value, length};
}

// The White_Space property of Unicode.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>' && in_tag) {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  // One pass from the left: every entity begins with "&" and ends at its first ";" and no
  // replacement holds either, so this decodes what replacing each entity over the whole text in
  // turn would (a doubly escaped entity comes out as the entity's text), in time linear in the
  // text rather than moving the rest of a large page once per entity.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEntities = {{
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#039;", "'"}, {"&#39;", "'"},
      {"&#8217;", "\u2019"}, {"&nbsp;", " "}, {"&amp;", "&"},
  }};
  std::string decoded;
  decoded.reserve(out.size());
  for (std::size_t i = 0; i < out.size();) {
    bool replaced = false;
    if (out[i] == '&') {
      std::string_view rest = std::string_view(out).substr(i);
      for (const auto& [entity, replacement] : kEntities) {
        if (rest.starts_with(entity)) {
          decoded += replacement;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) decoded += out[i++];
  }
  out = std::move(decoded);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto [c, length] = code_point_at(text, start);
    if (!is_white_space(c)) break;
    start += length;
  }
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    auto [c, length] = code_point_at(text, i);
    i += length;
    if (!is_white_space(c)) end = i;
  }
  return text.substr(start, end - start);
}

std::string summarize_response_body(std::string_view body) {
  std::string plain = decode_html_entities(body);
  constexpr std::size_t kLimit = 200;
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < plain.size();) {
    auto [c, length] = code_point_at(plain, i);
    if (is_white_space(c)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        if (characters == kLimit) return out + "\u2026";
        out += ' ';
        ++characters;
        pending_space = false;
      }
      if (characters == kLimit) return out + "\u2026";
      out.append(plain, i, length);
      ++characters;
    }
    i += length;
  }
  return out.empty() ? "an empty response" : out;
}

}  // namespace sorvane
