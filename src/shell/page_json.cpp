#include "shell/page_json.h"

#include <charconv>
#include <cstdint>

#include "base/hex.h"
#include "base/json_record.h"

namespace sorvane::shell {
namespace {

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t length;
  char32_t min;
  char32_t code;
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2, min = 0x80, code = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3, min = 0x800, code = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4, min = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3f);
  }
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

constexpr int kMaxDepth = 256;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<Json> read() {
    Json value;
    if (!value_into(value, 0)) return fail(error_);
    skip_space();
    if (at_ < text_.size()) return fail("unexpected text after the value at offset " + std::to_string(at_));
    return value;
  }

 private:
  bool refuse(std::string what) {
    if (error_.empty()) error_ = std::move(what) + " at offset " + std::to_string(at_);
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) ++at_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return refuse("invalid literal");
    at_ += word.size();
    return true;
  }

  bool value_into(Json& out, int depth) {
    if (depth > kMaxDepth) return refuse("nesting too deep");
    skip_space();
    if (at_ >= text_.size()) return refuse("unexpected end of text");
    switch (text_[at_]) {
      case '{': return object_into(out, depth);
      case '[': return array_into(out, depth);
      case '"': {
        std::string text;
        if (!string_into(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number_into(out);
    }
  }

  bool object_into(Json& out, int depth) {
    ++at_;
    out = Json::object();
    auto& object = out.get_ref<Json::object_t&>();
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_ >= text_.size() || text_[at_] != '"') return refuse("expected a key");
      std::string key;
      if (!string_into(key)) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_] != ':') return refuse("expected ':'");
      ++at_;
      Json item;
      if (!value_into(item, depth + 1)) return false;
      // A repeated key keeps a marker in place of both values: taking either silently would
      // let a record's reader accept what it must refuse.
      auto [slot, inserted] = object.try_emplace(std::move(key), std::move(item));
      if (!inserted) slot->second = repeated_key_marker();
      skip_space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return refuse("expected ',' or '}'");
    }
  }

  bool array_into(Json& out, int depth) {
    ++at_;
    out = Json::array();
    auto& array = out.get_ref<Json::array_t&>();
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      array.emplace_back();
      if (!value_into(array.back(), depth + 1)) return false;
      skip_space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return refuse("expected ',' or ']'");
    }
  }

  bool hex4(char32_t& code) {
    if (at_ + 4 > text_.size()) return refuse("unexpected end of text in an escape");
    code = 0;
    for (int k = 0; k < 4; ++k) {
      int digit = hex_value(text_[at_++]);
      if (digit < 0) return refuse("invalid \\u escape");
      code = (code << 4) | static_cast<char32_t>(digit);
    }
    return true;
  }

  bool string_into(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      std::size_t run = at_;
      while (at_ < text_.size()) {
        unsigned char c = static_cast<unsigned char>(text_[at_]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
          ++at_;
        } else if (c >= 0x80) {
          std::size_t length = utf8_sequence(text_, at_);
          if (length == 0) return refuse("text that is not UTF-8");
          at_ += length;
        } else {
          break;
        }
      }
      out.append(text_.substr(run, at_ - run));
      if (at_ >= text_.size()) return refuse("unterminated string");
      char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') return refuse("control character in a string");
      if (at_ >= text_.size()) return refuse("unterminated string");
      switch (text_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xd800 && code <= 0xdbff && text_.substr(at_, 2) == "\\u") {
            std::size_t mark = at_;
            at_ += 2;
            char32_t low = 0;
            if (!hex4(low)) return false;
            if (low >= 0xdc00 && low <= 0xdfff) {
              append_utf8(out, 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00));
              break;
            }
            at_ = mark;  // a high surrogate followed by another escape: read that one on its own
          }
          append_utf8(out, code >= 0xd800 && code <= 0xdfff ? char32_t{0xfffd} : code);
          break;
        }
        default:
          return refuse("invalid escape");
      }
    }
  }

  bool number_into(Json& out) {
    std::size_t start = at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    bool negative = at_ < text_.size() && text_[at_] == '-';
    if (negative) ++at_;
    std::size_t whole_start = at_;
    std::size_t whole = digits();
    if (whole == 0) return refuse("invalid value");
    if (whole > 1 && text_[whole_start] == '0') return refuse("invalid number");
    bool integral = true;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      integral = false;
      if (digits() == 0) return refuse("invalid number");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      integral = false;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return refuse("invalid number");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // Like the JSON library: non-negative integers unsigned, negative ones signed, and an
    // integer too large for either a floating-point number.
    if (integral && !negative) {
      std::uint64_t n;
      if (auto [end, ec] = std::from_chars(first, last, n); ec == std::errc() && end == last) {
        out = n;
        return true;
      }
    } else if (integral) {
      std::int64_t n;
      if (auto [end, ec] = std::from_chars(first, last, n); ec == std::errc() && end == last) {
        out = n;
        return true;
      }
    }
    double d;
    auto [end, ec] = std::from_chars(first, last, d);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return refuse("invalid number");
    if (ec == std::errc::result_out_of_range) return refuse("number out of range");
    out = d;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

Result<Json> read_page_json(std::string_view text) { return Reader(text).read(); }

void append_page_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of characters copied as they are
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t length = utf8_sequence(text, i)) {
        i += length;
        continue;
      }
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += "\\ufffd";  // a byte that starts no valid UTF-8 sequence
        }
    }
    run = ++i;
  }
  out.append(text.substr(run));
  out += '"';
}

void append_page_json(std::string& out, const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::string:
      append_page_json_string(out, value.get_ref<const std::string&>());
      return;
    case OrderedJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        append_page_json(out, item);
        first = false;
      }
      out += ']';
      return;
    }
    case OrderedJson::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        append_page_json_string(out, key);
        out += ':';
        append_page_json(out, item);
        first = false;
      }
      out += '}';
      return;
    }
    default:
      out += dump_json(value);  // null, booleans and numbers as the JSON library writes them
  }
}

}  // namespace sorvane::shell
