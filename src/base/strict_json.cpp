#include "base/strict_json.h"

#include <set>
#include <vector>

namespace sorvane {
namespace {

// Turns a byte offset into the 1-based line and column of the text.
std::string position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at line 1,
// column 3: ..."; keep the part a person reads.
std::string clean_parse_message(const std::string& what) {
  auto bracket = what.find("] ");
  std::string message = bracket == std::string::npos ? what : what.substr(bracket + 2);
  return message;
}

template <class J>
Result<J> parse_strict(std::string_view text, RepeatedKeys repeated) {
  // The JSON library skips a UTF-8 byte-order mark silently; JSON text has none, and a file
  // that starts with one was written by something other than us.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte-order mark at line 1, column 1");
  // One set of seen keys per open object; a repeated key is remembered and reported after the
  // parse stops.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, J& parsed) -> bool {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        open_objects.emplace_back();
        break;
      case E::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case E::key:
        if (repeated == RepeatedKeys::Refuse && !open_objects.empty() && !open_objects.back().insert(parsed.template get<std::string>()).second &&
            duplicate.empty()) {
          duplicate = parsed.template get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    J value = J::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
    if (!duplicate.empty()) return fail("duplicate key `" + duplicate + "`");
    return value;
  } catch (const nlohmann::json::parse_error& e) {
    if (!duplicate.empty()) return fail("duplicate key `" + duplicate + "`");
    std::string message = clean_parse_message(e.what());
    if (message.find("at line") == std::string::npos) message += " at " + position_of(text, e.byte);
    return fail(message);
  } catch (const std::exception& e) {
    return fail(clean_parse_message(e.what()));
  }
}

}  // namespace

Result<Json> parse_strict_json(std::string_view text, RepeatedKeys repeated) {
  return parse_strict<Json>(text, repeated);
}
Result<OrderedJson> parse_strict_ordered_json(std::string_view text) {
  return parse_strict<OrderedJson>(text, RepeatedKeys::Refuse);
}

std::string describe_json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
  }
  return "a value";
}

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}
std::string dump_json(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace sorvane
