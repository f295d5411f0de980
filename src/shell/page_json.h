// JSON text for the page, written fast enough for multi-megabyte replies.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::shell {

/// Appends `value` as JSON text (compact, keys in the value's order). Text that is not valid
/// UTF-8 is written with replacement characters, as dump_json does; long runs of plain
/// characters are copied in one piece, which makes an 8 MB Base64 answer cheap.
void append_page_json(std::string& out, const OrderedJson& value);

/// Appends `text` as one JSON string literal.
void append_page_json_string(std::string& out, std::string_view text);

/// Reads one message of the page: a JSON value, then nothing but white space. Built for the
/// multi-megabyte strings a save carries: runs of plain characters are copied in one piece,
/// where the JSON library reads a character at a time (40 ms for a 1 MB document). A key met
/// twice holds the repeated-key marker of base/json_record.h, which every argument and record
/// reader refuses, and an escaped lone surrogate ("\ud800", which JSON.stringify
/// writes for a string holding one) reads as U+FFFD, so such a document is still saved. Bytes
/// that are not UTF-8, and nesting deeper than 256, are refused.
Result<Json> read_page_json(std::string_view text);

}  // namespace sorvane::shell
