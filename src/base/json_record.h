// Reading JSON objects as records: the one reader that command arguments, the page's request
// records, stored files and web replies share, with the same words for every fault. A record
// that is both read and written describes its fields once, as a `RecordFields` table, and
// `read_record` and `write_record` both walk that table.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane {

struct JsonShape;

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
  static Result<JsonRecord> open(const Json& value, std::span<const std::string_view> fields, UnknownKeys unknown,
                                 std::string_view what = "an object");
  /// The arguments of a request for `command` (which must outlive the record), read as a record
  /// whatever they are: anything but an object holds no arguments. A missing one reads "command
  /// {command} missing required key {key}".
  static JsonRecord arguments(const Json& args, std::string_view command);
  /// Options that may all be left out: `value` read as a record whatever it is, anything but an
  /// object holding none.
  static JsonRecord options(const Json& value);

  /// The value under `key` as it stands (null, or the marker of a repeated key, included);
  /// none when the key is absent.
  const Json* find(std::string_view key) const;
  /// The field's value, of any kind.
  Result<const Json*> field(std::string_view key) const;
  /// The field's value; none when it is absent or null.
  const Json* optional_field(std::string_view key) const;
  /// The same, refusing a key that came twice.
  Result<const Json*> optional_value(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  /// The field's text; `fallback` when the field is absent. Present, it must be text (null too
  /// is a fault).
  Result<std::string> text_or(std::string_view key, std::string fallback) const;
  /// The field's text; none when it is absent or null.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  /// The field's flag; none when it is absent or null.
  Result<std::optional<bool>> optional_flag(std::string_view key) const;
  /// Any JSON number, as a double.
  Result<double> number(std::string_view key) const;
  Result<std::uint64_t> whole_number(std::string_view key,
                                     WholeValuedFractions fractions = WholeValuedFractions::Refuse) const;
  /// The field's whole number; none when it is absent or null.
  Result<std::optional<std::uint64_t>> optional_whole_number(
      std::string_view key, WholeValuedFractions fractions = WholeValuedFractions::Refuse) const;
  /// A whole number that fits 64 bits with its sign ("invalid value: integer `2e19`, expected
  /// a whole number" when it does not).
  Result<std::int64_t> signed_whole_number(std::string_view key) const;
  /// A numeric id of a web reply: a non-negative integer, anything else being the wrong type
  /// ("invalid type: a number, expected a non-negative whole number").
  Result<std::uint64_t> id(std::string_view key) const;
  Result<const Json*> object(std::string_view key) const;
  Result<const Json*> array(std::string_view key) const;
  /// An array of texts; a value that is no array is named as `what` ("invalid type: a string,
  /// expected {what}"), an item that is no text as "a string".
  Result<std::vector<std::string>> texts(std::string_view key, std::string_view what = "an array") const;
  /// The index in `names` of the field's text, matched exactly: "unknown variant `x`, expected
  /// one of `a`, `b`" for another text, and that list as what was expected for another kind.
  Result<std::size_t> choice(std::string_view key, std::span<const std::string_view> names) const;

  /// Lenient readers, for options whose sender may leave any of them out or send another shape:
  /// the field's value when it is of the kind asked for; none when it is absent or of another
  /// kind (a repeated key too). They never fail.
  std::optional<std::string> text_if(std::string_view key) const;
  std::optional<double> number_if(std::string_view key) const;
  std::optional<bool> flag_if(std::string_view key) const;
  /// The object under `key` read as options: none when it is absent or of another kind.
  JsonRecord options_at(std::string_view key) const;

 private:
  explicit JsonRecord(const Json& value, std::string_view command = {}) : value_(&value), command_(command) {}
  std::string missing(std::string_view key) const;
  const Json* value_;
  // Set for a request's arguments, which word a missing key as the command's.
  std::string_view command_;
};

/// How strictly a JSON text is read. Strict refuses a repeated key and a byte-order mark; a
/// stored record written before that rule was kept (the git host tokens) is read Lenient,
/// skipping a byte-order mark and keeping the last value of a repeated key, so that it stays
/// readable.
enum class JsonText { Strict, Lenient };

/// Parses `text` as one JSON object; anything else is described ("invalid type: an array,
/// expected an object").
Result<Json> parse_json_object(std::string_view text, JsonText rules = JsonText::Strict);

/// Whether `value` is a JSON integer at or above zero.
bool is_non_negative_integer(const Json& value);

// ---- Records described once ------------------------------------------------------------------

/// Whether a field may be left out of the text. Either way it is always written.
enum class Presence { Required, Optional };

/// The order in which a record's reader finds faults: field by field in the table's order, or
/// first every required field's presence and then the values.
enum class FieldOrder { InTurn, PresenceFirst };

/// A field that is none of the plain kinds of `RecordField`: its own writer and reader over the
/// whole record (a nested record, a map, a choice of names).
template <class T>
struct FieldCodec {
  OrderedJson (*write)(const T& record);
  /// Reads the field's value into `record`; absent Optional fields are never passed.
  Status (*read)(const Json& value, T& record);
  /// What the value must be when the record is read from a file with `read_shaped_json`
  /// (base/json_shape.h); only such records need it.
  std::shared_ptr<const JsonShape> (*shape)() = nullptr;
};

/// One field of a record `T`: its key and the member it is read into and written from. Plain
/// members read as `JsonRecord` reads them: a string as text, a bool as a flag, a uint64_t as a
/// non-negative whole number, an int64_t as a signed one, an optional as null or the value, a
/// vector of strings as an array of texts.
template <class T>
struct RecordField {
  using Member = std::variant<std::string T::*, bool T::*, std::uint64_t T::*, std::int64_t T::*,
                              std::optional<std::string> T::*, std::optional<std::uint64_t> T::*,
                              std::optional<std::int64_t> T::*, std::vector<std::string> T::*, FieldCodec<T>>;
  std::string_view key;
  Member member;
  Presence presence = Presence::Required;
};

/// A record's fields in the order they are written.
template <class T, std::size_t N>
using RecordFields = std::array<RecordField<T>, N>;

/// How `read_record` treats what the table does not name, and how it words a non-object.
struct RecordRules {
  UnknownKeys unknown = UnknownKeys::Skip;
  /// Named when the value is no object: "invalid type: a string, expected {what}".
  std::string_view what = "an object";
  FieldOrder order = FieldOrder::InTurn;
};

namespace detail {

OrderedJson write_member(const std::string& value);
OrderedJson write_member(bool value);
OrderedJson write_member(std::uint64_t value);
OrderedJson write_member(std::int64_t value);
OrderedJson write_member(const std::optional<std::string>& value);
OrderedJson write_member(const std::optional<std::uint64_t>& value);
OrderedJson write_member(const std::optional<std::int64_t>& value);
OrderedJson write_member(const std::vector<std::string>& value);

Status read_member(const JsonRecord& record, std::string_view key, Presence presence, std::string& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence, bool& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence, std::uint64_t& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence, std::int64_t& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::optional<std::string>& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::optional<std::uint64_t>& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::optional<std::int64_t>& out);
Status read_member(const JsonRecord& record, std::string_view key, Presence presence,
                   std::vector<std::string>& out);

}  // namespace detail

/// `record` as a JSON object of the table's fields, in the table's order.
template <class T, std::size_t N>
OrderedJson write_record(const T& record, const RecordFields<T, N>& fields) {
  OrderedJson out = OrderedJson::object();
  for (const auto& field : fields) {
    out[std::string(field.key)] = std::visit(
        [&](const auto& member) -> OrderedJson {
          if constexpr (std::is_same_v<std::decay_t<decltype(member)>, FieldCodec<T>>) {
            return member.write(record);
          } else {
            return detail::write_member(record.*member);
          }
        },
        field.member);
  }
  return out;
}

/// Reads the table's fields of an opened record into `out`, which holds the values that absent
/// Optional fields keep.
template <class T, std::size_t N>
Status read_fields(const JsonRecord& record, const RecordFields<T, N>& fields, T& out,
                   FieldOrder order = FieldOrder::InTurn) {
  if (order == FieldOrder::PresenceFirst) {
    for (const auto& field : fields) {
      if (field.presence == Presence::Optional) continue;
      if (auto present = record.field(field.key); !present) return present.failure();
    }
  }
  for (const auto& field : fields) {
    Status read = std::visit(
        [&](const auto& member) -> Status {
          if constexpr (std::is_same_v<std::decay_t<decltype(member)>, FieldCodec<T>>) {
            if (field.presence == Presence::Optional) {
              const Json* value = record.optional_field(field.key);
              return value ? member.read(*value, out) : Status{};
            }
            const Json* value = TRY(record.field(field.key));
            return member.read(*value, out);
          } else {
            return detail::read_member(record, field.key, field.presence, out.*member);
          }
        },
        field.member);
    if (!read) return read;
  }
  return {};
}

/// Reads `value` as a record of the table's fields, starting from a default `T`.
template <class T, std::size_t N>
Result<T> read_record(const Json& value, const RecordFields<T, N>& fields, const RecordRules& rules = {}) {
  std::array<std::string_view, N> keys;
  for (std::size_t i = 0; i < N; ++i) keys[i] = fields[i].key;
  auto record = TRY(JsonRecord::open(value, std::span<const std::string_view>(keys), rules.unknown, rules.what));
  T out{};
  TRY(read_fields(record, fields, out, rules.order));
  return out;
}

/// Moves a value read into `out`, or passes the fault on; for the readers of a FieldCodec.
template <class V>
Status read_into(V& out, Result<V> read) {
  out = TRY(std::move(read));
  return {};
}

/// Reads an object of any keys into `out`, each value by `read_value` (a `Result<V>(const Json&)`),
/// for the map fields of a FieldCodec.
template <class V, class Read>
Status read_map(const Json& value, std::map<std::string, V>& out, Read read_value) {
  if (!value.is_object()) return fail(json_kind_mismatch(value, "an object"));
  for (const auto& [key, item] : value.items()) {
    out[key] = TRY(read_value(item));
  }
  return {};
}

/// Reads an array into `out`, each value by `read_value`, for the list fields of a FieldCodec.
template <class V, class Read>
Status read_list(const Json& value, std::vector<V>& out, Read read_value) {
  if (!value.is_array()) return fail(json_kind_mismatch(value, "an array"));
  for (const auto& item : value) {
    out.push_back(TRY(read_value(item)));
  }
  return {};
}

/// `map` as an object in its own (byte) order, each value written by `write_value`.
template <class V, class Write>
OrderedJson write_map(const std::map<std::string, V>& map, Write write_value) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, value] : map) out[key] = write_value(value);
  return out;
}

/// The object that a record given as a list of values stands for: the list's i-th value under
/// the table's i-th key. Values past the table are dropped; a shorter list leaves the last
/// fields out.
template <class T, std::size_t N>
Json list_as_record(const Json& list, const RecordFields<T, N>& fields) {
  Json out = Json::object();
  for (std::size_t i = 0; i < N && i < list.size(); ++i) out[std::string(fields[i].key)] = list[i];
  return out;
}

/// A key that a message of the page held twice. The page's message reader keeps such a key with
/// this marker in place of either value, so that every reader refuses it rather than take one
/// of the two silently.
bool is_repeated_key_marker(const Json& value);
/// The marker itself.
Json repeated_key_marker();

}  // namespace sorvane
