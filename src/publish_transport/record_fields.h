// Reading the few JSON records of publishing (site replies and stored connections): keys that
// are not read are ignored, and a mismatch is described the way the JSON reader words it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane {

/// Parses `text` as one JSON object; anything else is described ("invalid type: an array,
/// expected an object").
Result<Json> parse_json_object(std::string_view text);

/// A required text field of `object`.
Result<std::string> required_text_field(const Json& object, std::string_view key);
/// A text field that may be missing (then empty); present, it must be text.
Result<std::string> optional_text_field(const Json& object, std::string_view key);
/// A required non-negative whole number.
Result<std::uint64_t> required_id_field(const Json& object, std::string_view key);
/// Whether `value` is a JSON integer at or above zero.
bool is_non_negative_integer(const Json& value);

}  // namespace sorvane
