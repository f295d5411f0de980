// How a message quotes what the user or the page gave it: in double quotes, and never more than
// a short excerpt, so a huge input never comes back as a huge error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane {

/// The most characters of an input that a message quotes.
inline constexpr std::size_t kQuotedInputLimit = 80;

/// `text` in double quotes (or the `mark` given, such as a backtick), as valid UTF-8 (other bytes as U+FFFD). Past kQuotedInputLimit
/// characters only the first ones are quoted, marked with "…" inside the quotes and followed by
/// the input's whole length: "\"aaaa…\" (52428800 bytes)".
std::string quoted_input(std::string_view text, char mark = '"');

}  // namespace sorvane
