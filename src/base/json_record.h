// Reading JSON objects as records: the one reader that command arguments, the page's request
// records, stored files and web replies share, with the same words for every fault.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane {

/// "invalid type: {kind}, expected {what}", where {kind} is `describe_json_kind` of `value`.
std::string json_kind_mismatch(const Json& value, std::string_view what);

/// Whether a number written with a fraction part counts as whole when the fraction is zero: the
/// page's numbers are all doubles, so 300.0 is as whole as 300 there; files and request records
/// are written by code that writes whole numbers as such.
enum class WholeValuedFractions { Accept, Refuse };

/// A non-negative whole number that fits 64 bits; otherwise "invalid value: integer `-1`,
/// expected a non-negative whole number" and the like.
Result<std::uint64_t> read_whole_number(const Json& value, WholeValuedFractions fractions);

/// What a record does with a key it does not know.
enum class UnknownKeys { Skip, Refuse };

/// A JSON object read as a record with named fields. It borrows the object, which must outlive
/// it. Every reader answers the field or the fault: "missing field `email`", "duplicate field
/// `name`", "invalid type: an integer, expected a string".
class JsonRecord {
 public:
  /// Opens `value` as a record of `fields`. Fails when it is no object ("invalid type: a
  /// string, expected {what}"), when one of its fields came twice, and, with
  /// UnknownKeys::Refuse, when it holds another key ("unknown field `x`, expected one of `a`,
  /// `b`").
  static Result<JsonRecord> open(const Json& value, std::initializer_list<std::string_view> fields,
                                 UnknownKeys unknown, std::string_view what = "an object");

  /// The field's value, of any kind.
  Result<const Json*> field(std::string_view key) const;
  /// The field's value; none when it is absent or null.
  const Json* optional_field(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::uint64_t> whole_number(std::string_view key,
                                     WholeValuedFractions fractions = WholeValuedFractions::Refuse) const;
  Result<const Json*> object(std::string_view key) const;
  Result<const Json*> array(std::string_view key) const;

 private:
  explicit JsonRecord(const Json& value) : value_(&value) {}
  const Json* value_;
};

/// A key that a message of the page held twice. The page's message reader keeps such a key with
/// this marker in place of either value, so that every reader refuses it rather than take one
/// of the two silently.
bool is_repeated_key_marker(const Json& value);
/// The marker itself.
Json repeated_key_marker();

}  // namespace sorvane
