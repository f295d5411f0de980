#include "base/json_shape.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>

#include "base/quoted_input.h"

namespace sorvane {

std::shared_ptr<const JsonShape> JsonShape::boolean() {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::Boolean;
  s->expecting = "a boolean";
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::whole() {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::Whole;
  s->expecting = "a non-negative whole number";
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::signed_whole(bool nullable) {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::SignedWhole;
  s->nullable = nullable;
  s->expecting = "a whole number";
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::text(bool nullable) {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::Text;
  s->nullable = nullable;
  s->expecting = "a string";
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::choice(std::vector<std::string> choices) {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::Choice;
  s->expecting = "a string";
  s->choices = std::move(choices);
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::record(std::string expecting, std::vector<JsonField> fields,
                                                   UnknownKeys unknown, bool list_form) {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::Record;
  s->expecting = std::move(expecting);
  s->fields = std::move(fields);
  s->unknown = unknown;
  s->list_form = list_form;
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::map(std::string expecting, std::shared_ptr<const JsonShape> values) {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::Map;
  s->expecting = std::move(expecting);
  s->element = std::move(values);
  return s;
}

std::shared_ptr<const JsonShape> JsonShape::list(std::string expecting, std::shared_ptr<const JsonShape> elements) {
  auto s = std::make_shared<JsonShape>();
  s->kind = Kind::List;
  s->expecting = std::move(expecting);
  s->element = std::move(elements);
  return s;
}

namespace detail {

std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::string>) {
  return JsonShape::text(false);
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<bool>) {
  return JsonShape::boolean();
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::uint64_t>) {
  return JsonShape::whole();
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::int64_t>) {
  return JsonShape::signed_whole(false);
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::optional<std::string>>) {
  return JsonShape::text(true);
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::optional<std::uint64_t>>) {
  auto shape = std::make_shared<JsonShape>(*JsonShape::whole());
  shape->nullable = true;
  return shape;
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::optional<std::int64_t>>) {
  return JsonShape::signed_whole(true);
}
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::vector<std::string>>) {
  return JsonShape::list("a sequence", JsonShape::text(false));
}

}  // namespace detail

namespace {

// Walks the text for the parser and remembers how far it has read, so that each event of the
// parser can be placed: the parser reads a token, then reports it.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* begin, std::size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_) *consumed_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* begin_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

// " at line L, column C" of the last byte of the first `consumed` bytes.
std::string place(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = consumed - line_start;
  if (column == 0 && consumed == line_start) column = 1;
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A key of the text as a message names it: in backticks, and only its start when it is long
// (the text is the user's file, and a huge key must not make a huge message).
std::string in_backticks(std::string_view key) { return quoted_input(key, '`'); }

std::string field_list(const JsonShape& shape) {
  std::string out;
  for (const JsonField& field : shape.fields) out.append(out.empty() ? "`" : ", `").append(field.name).append("`");
  return out;
}

// The parser quotes everything it read since the last token, white space and line breaks
// included; keep the end of the last line, which is where the fault is.
std::string shorten_last_read(const std::string& reason) {
  constexpr std::string_view kLastRead = "last read: '";
  constexpr std::string_view kLineBreak = "<U+000A>";
  constexpr std::size_t kKept = 40;
  auto start = reason.find(kLastRead);
  if (start == std::string::npos) return reason;
  start += kLastRead.size();
  auto end = reason.find("'; expected", start);
  if (end == std::string::npos) end = reason.rfind('\'');
  if (end == std::string::npos || end < start) return reason;
  std::string token = reason.substr(start, end - start);
  if (auto line = token.rfind(kLineBreak); line != std::string::npos) token.erase(0, line + kLineBreak.size());
  token.erase(0, token.find_first_not_of(' ') == std::string::npos ? token.size() : token.find_first_not_of(' '));
  if (token.size() > kKept) {
    std::size_t cut = token.size() - kKept;
    while (cut < token.size() && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80) ++cut;
    token = "..." + token.substr(cut);
  }
  return reason.substr(0, start) + token + reason.substr(end);
}

// One open object or array of the text, with where its values go.
struct Frame {
  const JsonShape* shape = nullptr;  // null while skipping
  Json* target = nullptr;
  bool as_list = false;             // a record given as an array
  std::size_t index = 0;            // values seen in an array
  std::vector<bool> seen;           // fields of a record given as an object
  std::set<std::string> keys;       // keys of a map
  std::optional<std::string> key;   // the key whose value comes next
  const JsonShape* value_shape = nullptr;  // its shape, or null to skip it
};

class ShapedReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  ShapedReader(std::string_view text, const JsonShape& root, const std::size_t& consumed)
      : text_(text), root_(root), consumed_(consumed) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return number(Json(value)); }
  bool string(string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) { return refuse("unexpected binary value"); }

  bool start_object(std::size_t) {
    if (skipping_) return ++skipping_, true;
    auto next = next_shape();
    if (!next) return false;
    const JsonShape* shape = *next;
    if (!shape) return skipping_ = 1, true;
    if (shape->kind != JsonShape::Kind::Record && shape->kind != JsonShape::Kind::Map) {
      return refuse("invalid type: an object, expected " + shape->expecting + member_named());
    }
    Frame frame;
    frame.shape = shape;
    frame.target = place_value(Json::object());
    frame.seen.assign(shape->fields.size(), false);
    stack_.push_back(std::move(frame));
    return true;
  }

  bool key(string_t& key) {
    if (skipping_) return true;
    Frame& frame = stack_.back();
    const JsonShape& shape = *frame.shape;
    if (shape.kind == JsonShape::Kind::Map) {
      if (!frame.keys.insert(key).second) return refuse("duplicate key " + in_backticks(key));
      frame.key = key;
      frame.value_shape = shape.element.get();
      return true;
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].name != key) continue;
      if (frame.seen[i]) return refuse("duplicate field `" + key + "`");
      frame.seen[i] = true;
      frame.key = key;
      frame.value_shape = shape.fields[i].shape.get();
      return true;
    }
    if (shape.unknown == UnknownKeys::Refuse) {
      return refuse("unknown field " + in_backticks(key) + ", expected one of " + field_list(shape));
    }
    frame.key = key;
    frame.value_shape = nullptr;
    return true;
  }

  bool end_object() {
    if (skipping_) return end_skipped();
    Frame& frame = stack_.back();
    for (std::size_t i = 0; i < frame.seen.size(); ++i) {
      if (!frame.seen[i] && frame.shape->fields[i].required) {
        return refuse("missing field `" + frame.shape->fields[i].name + "`");
      }
    }
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (skipping_) return ++skipping_, true;
    auto next = next_shape();
    if (!next) return false;
    const JsonShape* shape = *next;
    if (!shape) return skipping_ = 1, true;
    bool record_list = shape->kind == JsonShape::Kind::Record && shape->list_form;
    if (shape->kind != JsonShape::Kind::List && !record_list) {
      return refuse("invalid type: an array, expected " + shape->expecting + member_named());
    }
    Frame frame;
    frame.shape = shape;
    frame.as_list = record_list;
    frame.target = place_value(record_list ? Json::object() : Json::array());
    stack_.push_back(std::move(frame));
    return true;
  }

  bool end_array() {
    if (skipping_) return end_skipped();
    Frame& frame = stack_.back();
    if (frame.as_list) {
      for (std::size_t i = frame.index; i < frame.shape->fields.size(); ++i) {
        if (frame.shape->fields[i].required) {
          return refuse("invalid length " + std::to_string(frame.index) + ", expected " +
                        std::to_string(frame.shape->fields.size()) + " values");
        }
      }
    }
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error ...", or
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'": the library's own
    // tag and place never reach a person.
    std::string reason;
    if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr) {
      reason = "number out of range" + member_named();
    } else {
      std::string what = error.what();
      auto colon = what.find(": ");
      if (colon != std::string::npos) {
        reason = what.substr(colon + 2);
      } else {
        auto tag = what.find("] ");
        reason = what.starts_with("[json.exception.") && tag != std::string::npos ? what.substr(tag + 2) : what;
      }
      reason = shorten_last_read(reason);
    }
    if (fault_.empty()) fault_ = reason + place(text_, position);
    return false;
  }

  const std::string& fault() const { return fault_; }
  Json take() { return std::move(result_); }

 private:
  // The shape of the value that comes next; null to skip it; none after a fault.
  std::optional<const JsonShape*> next_shape() {
    if (stack_.empty()) {
      if (root_taken_) {
        refuse("trailing characters");
        return std::nullopt;
      }
      root_taken_ = true;
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.as_list) {
      const auto& fields = frame.shape->fields;
      if (frame.index >= fields.size()) {
        refuse("invalid length " + std::to_string(frame.index + 1) + ", expected " + std::to_string(fields.size()) +
               " values");
        return std::nullopt;
      }
      return fields[frame.index].shape.get();
    }
    if (frame.shape->kind == JsonShape::Kind::List) return frame.shape->element.get();
    return frame.value_shape;
  }

  // Puts a value where the next value of the innermost frame goes; answers where it now lives.
  Json* place_value(Json value) {
    if (stack_.empty()) {
      result_ = std::move(value);
      return &result_;
    }
    Frame& frame = stack_.back();
    Json& target = *frame.target;
    if (frame.as_list) {
      Json& slot = target[frame.shape->fields[frame.index].name];
      ++frame.index;
      slot = std::move(value);
      return &slot;
    }
    if (frame.shape->kind == JsonShape::Kind::List) {
      ++frame.index;
      target.push_back(std::move(value));
      return &target.back();
    }
    Json& slot = target[*frame.key];
    frame.key.reset();
    slot = std::move(value);
    return &slot;
  }

  // The parser reads one character past a number before it reports it.
  bool number(Json value) {
    after_number_ = true;
    bool ok = scalar(std::move(value));
    after_number_ = false;
    return ok;
  }

  bool scalar(Json value) {
    if (skipping_) return true;
    auto next = next_shape();
    if (!next) return false;
    const JsonShape* shape = *next;
    if (!shape) {
      stack_.back().key.reset();
      return true;
    }
    if (auto fault = check_scalar(*shape, value)) {
      // A wrong type or value says whose it is; an unknown variant names itself.
      return refuse(fault->starts_with("invalid ") ? *fault + member_named() : *fault);
    }
    place_value(std::move(value));
    return true;
  }

  static std::optional<std::string> check_scalar(const JsonShape& shape, const Json& value) {
    using Kind = JsonShape::Kind;
    if (value.is_null() && shape.nullable) return std::nullopt;
    switch (shape.kind) {
      case Kind::Boolean:
        if (value.is_boolean()) return std::nullopt;
        break;
      case Kind::Whole: {
        if (!value.is_number()) break;
        auto whole = read_whole_number(value, WholeValuedFractions::Refuse);
        if (whole) return std::nullopt;
        return whole.error();
      }
      case Kind::SignedWhole:
        if (value.is_number_integer() && !value.is_number_unsigned()) return std::nullopt;
        if (value.is_number_unsigned()) {
          if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
          }
          return "invalid value: integer `" + value.dump() + "`, expected " + shape.expecting;
        }
        if (value.is_number_float()) {
          return "invalid value: floating point `" + value.dump() + "`, expected " + shape.expecting;
        }
        break;
      case Kind::Text:
        if (value.is_string()) return std::nullopt;
        break;
      case Kind::Choice: {
        if (!value.is_string()) break;
        const auto& text = value.get_ref<const std::string&>();
        for (const auto& choice : shape.choices) {
          if (choice == text) return std::nullopt;
        }
        std::string expected;
        for (const auto& choice : shape.choices) expected.append(expected.empty() ? "`" : ", `").append(choice).append("`");
        return "unknown variant " + in_backticks(text) + ", expected one of " + expected;
      }
      case Kind::Record:
      case Kind::Map:
      case Kind::List:
        break;
    }
    return json_kind_mismatch(value, shape.expecting);
  }

  // " for `name`": the member whose value is read now, when it has a name (a field, or the key
  // of a map); empty for the top value and the elements of a list.
  std::string member_named() const {
    if (stack_.empty()) return {};
    const Frame& frame = stack_.back();
    if (frame.as_list) {
      if (frame.index < frame.shape->fields.size()) return " for `" + frame.shape->fields[frame.index].name + "`";
      return {};
    }
    if (frame.key) return " for " + in_backticks(*frame.key);
    return {};
  }

  bool end_skipped() {
    if (--skipping_ == 0) stack_.back().key.reset();
    return true;
  }

  bool refuse(const std::string& fault) {
    std::size_t at = consumed_;
    if (after_number_ && at > 0 && at <= text_.size() && std::string_view("0123456789.eE+-").find(text_[at - 1]) == std::string_view::npos) {
      --at;
    }
    if (fault_.empty()) fault_ = fault + place(text_, at);
    return false;
  }

  std::string_view text_;
  const JsonShape& root_;
  const std::size_t& consumed_;
  std::vector<Frame> stack_;
  std::size_t skipping_ = 0;  // depth inside a value that is skipped
  bool root_taken_ = false;
  bool after_number_ = false;
  Json result_;
  std::string fault_;
};

}  // namespace

Result<Json> read_shaped_json(std::string_view text, const JsonShape& shape) {
  // The parser would skip a UTF-8 byte-order mark silently; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte-order mark at line 1, column 1");
  std::size_t consumed = 0;
  ShapedReader reader(text, shape, consumed);
  CountingIterator begin(text.data(), text.data(), &consumed);
  CountingIterator end(text.data() + text.size(), text.data(), nullptr);
  bool ok = false;
  try {
    ok = Json::sax_parse(begin, end, &reader, Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  if (!ok) return fail(reader.fault().empty() ? "not a JSON value" + place(text, consumed) : reader.fault());
  return reader.take();
}

}  // namespace sorvane
