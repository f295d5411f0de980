// A JSON reader for records that must be exactly what they claim to be.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace sorvane {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

/// What the reader does with an object that repeats a key: refuse it, or keep the last value
/// (the stored statistics generations are read that way).
enum class RepeatedKeys { Refuse, LastWins };

/// Parses one JSON value from `text`. Unlike a lenient reader it refuses an object that repeats
/// a key, text that is not UTF-8, a byte-order mark before the value, and anything but white
/// space after it. The error says what was wrong and where ("duplicate key `folders`").
Result<Json> parse_strict_json(std::string_view text, RepeatedKeys repeated = RepeatedKeys::Refuse);
/// The same, keeping the keys of every object in the order they were written.
Result<OrderedJson> parse_strict_ordered_json(std::string_view text);

/// Names a JSON value's kind as the argument and record readers describe it: "a string",
/// "a boolean", "null", "an integer", "a number", "an array", "an object".
std::string describe_json_kind(const Json& value);

/// Serializes for the page or a file without ever throwing: text that is not valid UTF-8 is
/// written with replacement characters.
std::string dump_json(const Json& value, int indent = -1);
std::string dump_json(const OrderedJson& value, int indent = -1);

}  // namespace sorvane
