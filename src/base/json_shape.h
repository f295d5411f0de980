// Reading a JSON text against a shape known in advance, while it streams through the parser, so
// that every fault is told with the place where it stands ("missing field `interval` at line 4,
// column 1") and a value nested far deeper than the shape allows stops the read at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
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

/// Parses `text` as one value of `shape`. The answer holds only what the shape names: a record
/// is always an object (a record given as a list becomes one), skipped keys are gone, and every
/// value has its shape's kind. Faults read as the record readers word them, followed by " at
/// line {L}, column {C}": syntax errors, text after the value, a byte-order mark, a repeated
/// key, a missing, unknown or ill-typed field, a negative or fractional whole number.
Result<Json> read_shaped_json(std::string_view text, const JsonShape& shape);

}  // namespace sorvane
