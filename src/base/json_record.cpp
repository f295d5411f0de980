#include "base/json_record.h"

#include <cmath>

namespace sorvane {

std::string json_kind_mismatch(const Json& value, std::string_view what) {
  std::string cause = "invalid type: ";
  cause.append(describe_json_kind(value)).append(", expected ").append(what);
  return cause;
}

Result<std::uint64_t> read_whole_number(const Json& value, WholeValuedFractions fractions) {
  constexpr std::string_view kExpected = ", expected a non-negative whole number";
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return fail("invalid value: integer `" + std::to_string(n) + "`" + std::string(kExpected));
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (fractions == WholeValuedFractions::Accept && std::isfinite(d) && d >= 0 &&
        d <= 18446744073709549568.0 && std::floor(d) == d) {
      return static_cast<std::uint64_t>(d);
    }
    return fail("invalid value: floating point `" + value.dump() + "`" + std::string(kExpected));
  }
  return fail(json_kind_mismatch(value, "a non-negative whole number"));
}

bool is_repeated_key_marker(const Json& value) { return value.is_discarded(); }

Json repeated_key_marker() { return Json(Json::value_t::discarded); }

Result<JsonRecord> JsonRecord::open(const Json& value, std::initializer_list<std::string_view> fields,
                                    UnknownKeys unknown, std::string_view what) {
  if (!value.is_object()) return fail(json_kind_mismatch(value, what));
  for (const auto& [key, item] : value.items()) {
    bool known = false;
    for (auto field : fields) known = known || key == field;
    if (known && is_repeated_key_marker(item)) return fail("duplicate field `" + key + "`");
    if (!known && unknown == UnknownKeys::Refuse) {
      std::string expected;
      for (auto field : fields) expected.append(expected.empty() ? "`" : ", `").append(field).append("`");
      return fail("unknown field `" + key + "`, expected one of " + expected);
    }
  }
  return JsonRecord(value);
}

Result<const Json*> JsonRecord::field(std::string_view key) const {
  auto it = value_->find(key);
  if (it == value_->end()) return fail("missing field `" + std::string(key) + "`");
  return &*it;
}

const Json* JsonRecord::optional_field(std::string_view key) const {
  auto it = value_->find(key);
  if (it == value_->end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> JsonRecord::text(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_string()) return fail(json_kind_mismatch(*value, "a string"));
  return value->get<std::string>();
}

Result<bool> JsonRecord::flag(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_boolean()) return fail(json_kind_mismatch(*value, "a boolean"));
  return value->get<bool>();
}

Result<std::uint64_t> JsonRecord::whole_number(std::string_view key, WholeValuedFractions fractions) const {
  auto value = TRY(field(key));
  return read_whole_number(*value, fractions);
}

Result<const Json*> JsonRecord::object(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_object()) return fail(json_kind_mismatch(*value, "an object"));
  return value;
}

Result<const Json*> JsonRecord::array(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_array()) return fail(json_kind_mismatch(*value, "an array"));
  return value;
}

}  // namespace sorvane
