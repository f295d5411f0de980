#include "publish/transport/record_fields.h"

namespace sorvane {
namespace {

std::string missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

}  // namespace

Result<Json> parse_json_object(std::string_view text) {
  auto parsed = TRY(parse_strict_json(text));
  if (!parsed.is_object()) return fail(json_kind_mismatch(parsed, "an object"));
  return parsed;
}

Result<std::string> required_text_field(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return fail(missing(key));
  if (!found->is_string()) return fail(json_kind_mismatch(*found, "a string"));
  return found->get<std::string>();
}

Result<std::string> optional_text_field(const Json& object, std::string_view key) {
  if (object.find(key) == object.end()) return std::string();
  return required_text_field(object, key);
}

bool is_non_negative_integer(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Result<std::uint64_t> required_id_field(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return fail(missing(key));
  if (!is_non_negative_integer(*found)) return fail(json_kind_mismatch(*found, "a non-negative whole number"));
  return found->get<std::uint64_t>();
}

}  // namespace sorvane
