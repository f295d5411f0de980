// Reading a JSON text against a shape known in advance, while it streams through the parser, so
// that every fault is told with the place where it stands ("missing field `interval` at line 4,
// column 1") and a value nested far deeper than the shape allows stops the read at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane {

struct JsonField;

/// What one value of the text must be.
struct JsonShape {
  enum class Kind {
    Boolean,
    Whole,        // a non-negative integer that fits 64 bits
    SignedWhole,  // an integer that fits 64 bits with its sign
    Text,
    Choice,  // one of `choices`
    Record,  // an object of `fields` (and, with `list_form`, their values in order as an array)
    Map,     // an object of any keys to `element` values
    List,    // an array of `element` values
  };
  Kind kind = Kind::Boolean;
  /// Null is accepted too.
  bool nullable = false;
  /// Named in type faults: "expected {expecting}".
  std::string expecting;
  std::vector<JsonField> fields;
  UnknownKeys unknown = UnknownKeys::Refuse;
  bool list_form = false;
  std::shared_ptr<const JsonShape> element;
  std::vector<std::string> choices;

  static std::shared_ptr<const JsonShape> boolean();
  static std::shared_ptr<const JsonShape> whole();
  static std::shared_ptr<const JsonShape> signed_whole(bool nullable);
  static std::shared_ptr<const JsonShape> text(bool nullable);
  static std::shared_ptr<const JsonShape> choice(std::vector<std::string> choices);
  static std::shared_ptr<const JsonShape> record(std::string expecting, std::vector<JsonField> fields,
                                                 UnknownKeys unknown, bool list_form = false);
  static std::shared_ptr<const JsonShape> map(std::string expecting, std::shared_ptr<const JsonShape> values);
  static std::shared_ptr<const JsonShape> list(std::string expecting, std::shared_ptr<const JsonShape> elements);
};

/// One field of a record; an optional field may be absent (and, at the end of a record given as
/// a list, left out).
struct JsonField {
  std::string name;
  std::shared_ptr<const JsonShape> shape;
  bool required = true;
};

namespace detail {

template <class>
struct MemberOf;
template <class M, class T>
struct MemberOf<M T::*> {
  using type = M;
};
template <class P>
using MemberType = typename MemberOf<P>::type;

std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::string>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<bool>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::uint64_t>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::int64_t>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::optional<std::string>>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::optional<std::uint64_t>>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::optional<std::int64_t>>);
std::shared_ptr<const JsonShape> member_shape(std::type_identity<std::vector<std::string>>);

}  // namespace detail

/// The shape of a record described by `fields` (base/json_record.h), so that a file holding it
/// is read with the place of every fault and then handed to `read_record`: each plain member
/// has the kind `read_record` reads, each FieldCodec the shape it names, and Optional fields
/// may be left out.
template <class T, std::size_t N>
std::shared_ptr<const JsonShape> record_shape(const RecordFields<T, N>& fields, std::string expecting,
                                              UnknownKeys unknown, bool list_form = false) {
  std::vector<JsonField> shaped;
  shaped.reserve(N);
  for (const auto& field : fields) {
    auto shape = std::visit(
        [](const auto& member) -> std::shared_ptr<const JsonShape> {
          using Member = std::decay_t<decltype(member)>;
          if constexpr (std::is_same_v<Member, FieldCodec<T>>) {
            return member.shape();
          } else {
            return detail::member_shape(std::type_identity<detail::MemberType<Member>>());
          }
        },
        field.member);
    shaped.push_back({std::string(field.key), std::move(shape), field.presence == Presence::Required});
  }
  return JsonShape::record(std::move(expecting), std::move(shaped), unknown, list_form);
}

/// Parses `text` as one value of `shape`. The answer holds only what the shape names: a record
/// is always an object (a record given as a list becomes one), skipped keys are gone, and every
/// value has its shape's kind. Faults read as the record readers word them, followed by " at
/// line {L}, column {C}": syntax errors, text after the value, a byte-order mark, a repeated
/// key, a missing, unknown or ill-typed field, a negative or fractional whole number.
Result<Json> read_shaped_json(std::string_view text, const JsonShape& shape);

}  // namespace sorvane
