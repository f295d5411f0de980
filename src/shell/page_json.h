// JSON text for the page, written fast enough for multi-megabyte replies.
#pragma once

#include <string>
#include <string_view>

#include "base/strict_json.h"

namespace sorvane::shell {

/// Appends `value` as JSON text (compact, keys in the value's order). Text that is not valid
/// UTF-8 is written with replacement characters, as dump_json does; long runs of plain
/// characters are copied in one piece, which makes an 8 MB Base64 answer cheap.
void append_page_json(std::string& out, const OrderedJson& value);

/// Appends `text` as one JSON string literal.
void append_page_json_string(std::string& out, std::string_view text);

}  // namespace sorvane::shell
