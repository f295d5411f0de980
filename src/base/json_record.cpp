#include "base/json_record.h"

#include <cmath>
#include <limits>

#include "base/quoted_input.h"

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

Result<Json> parse_json_object(std::string_view text, JsonText rules) {
  RepeatedKeys repeated = RepeatedKeys::Refuse;
  if (rules == JsonText::Lenient) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    repeated = RepeatedKeys::LastWins;
  }
  Json parsed = TRY(parse_strict_json(text, repeated));
  if (!parsed.is_object()) return fail(json_kind_mismatch(parsed, "an object"));
  return parsed;
}

bool is_non_negative_integer(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

namespace {

// What a record of anything but an object reads as: no fields.
const Json& object_or_none(const Json& value) {
  static const Json none = Json::object();
  return value.is_object() ? value : none;
}

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

}  // namespace

Result<JsonRecord> JsonRecord::open(const Json& value, std::initializer_list<std::string_view> fields,
                                    UnknownKeys unknown, std::string_view what) {
  return open(value, std::span<const std::string_view>(fields.begin(), fields.size()), unknown, what);
}

Result<JsonRecord> JsonRecord::open(const Json& value, std::span<const std::string_view> fields, UnknownKeys unknown,
                                    std::string_view what) {
  if (!value.is_object()) return fail(json_kind_mismatch(value, what));
  for (const auto& [key, item] : value.items()) {
    bool known = false;
    for (auto field : fields) known = known || key == field;
    if (known && is_repeated_key_marker(item)) return fail(duplicate_field(key));
    if (!known && unknown == UnknownKeys::Refuse) {
      std::string expected;
      for (auto field : fields) expected.append(expected.empty() ? "`" : ", `").append(field).append("`");
      return fail("unknown field `" + key + "`, expected one of " + expected);
    }
  }
  return JsonRecord(value);
}

JsonRecord JsonRecord::arguments(const Json& args, std::string_view command) {
  return JsonRecord(object_or_none(args), command);
}

JsonRecord JsonRecord::options(const Json& value) { return JsonRecord(object_or_none(value)); }

std::string JsonRecord::missing(std::string_view key) const {
  if (command_.empty()) return "missing field `" + std::string(key) + "`";
  std::string cause = "command ";
  cause.append(command_).append(" missing required key ").append(key);
  return cause;
}

const Json* JsonRecord::find(std::string_view key) const {
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

Result<const Json*> JsonRecord::field(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return fail(missing(key));
  // Only a message of the page holds the marker, and only under a key that it repeated.
  if (is_repeated_key_marker(*value)) return fail(duplicate_field(key));
  return value;
}

const Json* JsonRecord::optional_field(std::string_view key) const {
  const Json* value = find(key);
  return value && !value->is_null() ? value : nullptr;
}

Result<const Json*> JsonRecord::optional_value(std::string_view key) const {
  const Json* value = optional_field(key);
  if (value && is_repeated_key_marker(*value)) return fail(duplicate_field(key));
  return value;
}

Result<std::string> JsonRecord::text(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_string()) return fail(json_kind_mismatch(*value, "a string"));
  return value->get<std::string>();
}

Result<std::string> JsonRecord::text_or(std::string_view key, std::string fallback) const {
  if (value_->find(key) == value_->end()) return fallback;
  return text(key);
}

Result<std::optional<std::string>> JsonRecord::optional_text(std::string_view key) const {
  const Json* value = TRY(optional_value(key));
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(json_kind_mismatch(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> JsonRecord::flag(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_boolean()) return fail(json_kind_mismatch(*value, "a boolean"));
  return value->get<bool>();
}

Result<std::optional<bool>> JsonRecord::optional_flag(std::string_view key) const {
  const Json* value = TRY(optional_value(key));
  if (!value) return std::optional<bool>();
  return std::optional<bool>(TRY(flag(key)));
}

Result<double> JsonRecord::number(std::string_view key) const {
  auto value = TRY(field(key));
  if (!value->is_number()) return fail(json_kind_mismatch(*value, "a number"));
  return value->get<double>();
}

Result<std::uint64_t> JsonRecord::whole_number(std::string_view key, WholeValuedFractions fractions) const {
  auto value = TRY(field(key));
  return read_whole_number(*value, fractions);
}

Result<std::optional<std::uint64_t>> JsonRecord::optional_whole_number(std::string_view key,
                                                                       WholeValuedFractions fractions) const {
  const Json* value = TRY(optional_value(key));
  if (!value) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(TRY(read_whole_number(*value, fractions)));
}

namespace {

Result<std::int64_t> read_signed_whole_number(const Json& value) {
  constexpr std::string_view kExpected = ", expected a whole number";
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return value.get<std::int64_t>();
    }
    return fail("invalid value: integer `" + value.dump() + "`" + std::string(kExpected));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    return fail("invalid value: floating point `" + value.dump() + "`" + std::string(kExpected));
  }
  return fail(json_kind_mismatch(value, "a whole number"));
}

}  // namespace

Result<std::int64_t> JsonRecord::signed_whole_number(std::string_view key) const {
  const Json* value = TRY(field(key));
  return read_signed_whole_number(*value);
}

Result<std::uint64_t> JsonRecord::id(std::string_view key) const {
  const Json* value = TRY(field(key));
  if (!is_non_negative_integer(*value)) return fail(json_kind_mismatch(*value, "a non-negative whole number"));
  return value->get<std::uint64_t>();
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

Result<std::vector<std::string>> JsonRecord::texts(std::string_view key, std::string_view what) const {
  auto items = TRY(field(key));
  if (!items->is_array()) return fail(json_kind_mismatch(*items, what));
  std::vector<std::string> read;
  read.reserve(items->size());
  for (const auto& item : *items) {
    if (!item.is_string()) return fail(json_kind_mismatch(item, "a string"));
    read.push_back(item.get<std::string>());
  }
  return read;
}

Result<std::size_t> JsonRecord::choice(std::string_view key, std::span<const std::string_view> names) const {
  std::string expected = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) expected.append(i ? ", `" : "`").append(names[i]).append("`");
  auto value = TRY(field(key));
  if (!value->is_string()) return fail(json_kind_mismatch(*value, expected));
  const auto& name = value->get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return i;
  }
  return fail("unknown variant " + quoted_input(name, '`') + ", expected " + expected);
}

std::optional<std::string> JsonRecord::text_if(std::string_view key) const {
  const Json* value = find(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> JsonRecord::number_if(std::string_view key) const {
  const Json* value = find(key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> JsonRecord::flag_if(std::string_view key) const {
  const Json* value = find(key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

JsonRecord JsonRecord::options_at(std::string_view key) const {
  static const Json none = Json::object();
  const Json* value = find(key);
  return options(value ? *value : none);
}

namespace detail {

OrderedJson write_member(const std::string& value) { return value; }
OrderedJson write_member(bool value) { return value; }
OrderedJson write_member(std::uint64_t value) { return value; }
OrderedJson write_member(std::int64_t value) { return value; }
OrderedJson write_member(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson();
}
OrderedJson write_member(const std::optional<std::uint64_t>& value) {
  return value ? OrderedJson(*value) : OrderedJson();
}
OrderedJson write_member(const std::optional<std::int64_t>& value) {
  return value ? OrderedJson(*value) : OrderedJson();
}
OrderedJson write_member(const std::vector<std::string>& value) { return value; }

namespace {

// An Optional field that is absent keeps the member's value.
bool left_out(const JsonRecord& record, std::string_view key, Presence presence) {
  return presence == Presence::Optional && !record.field(key);
}

// A field that may be null, which reads as none.
template <class M, class Read>
Status read_nullable(const JsonRecord& record, std::string_view key, Presence presence, std::optional<M>& out,
                     Read read) {
  if (left_out(record, key, presence)) return {};
  const Json* value = TRY(record.field(key));
  if (value->is_null()) {
    out.reset();
    return {};
  }
  out = TRY(read());
  return {};
}

}  // namespace

Status read_member(const JsonRecord& record, std::string_view key, Presence presence, std::string& out) {
  if (left_out(record, key, presence)) return {};
  return read_into(out, record.text(key));
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence, bool& out) {
  if (left_out(record, key, presence)) return {};
  return read_into(out, record.flag(key));
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence, std::uint64_t& out) {
  if (left_out(record, key, presence)) return {};
  return read_into(out, record.whole_number(key));
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence, std::int64_t& out) {
  if (left_out(record, key, presence)) return {};
  return read_into(out, record.signed_whole_number(key));
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::optional<std::string>& out) {
  if (left_out(record, key, presence)) return {};
  if (auto present = record.field(key); !present) return present.failure();
  return read_into(out, record.optional_text(key));
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::optional<std::uint64_t>& out) {
  return read_nullable(record, key, presence, out, [&] { return record.whole_number(key); });
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::optional<std::int64_t>& out) {
  return read_nullable(record, key, presence, out, [&] { return record.signed_whole_number(key); });
}

Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::vector<std::string>& out) {
  if (left_out(record, key, presence)) return {};
  return read_into(out, record.texts(key));
}

}  // namespace detail

}  // namespace sorvane
