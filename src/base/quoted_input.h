// How a message quotes what the user or the page gave it: in double quotes, and never more than
// a short excerpt, so a huge input never comes back as a huge error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane {

/// The most characters of an input that a message quotes: every name a file system can hold
/// (255 bytes) is quoted whole.
inline constexpr std::size_t kQuotedInputLimit = 256;

/// `text` as a message shows it where it stands unquoted (an address after "could not reach"):
/// whole when short; past `limit` characters its first ones marked with "…" and followed by
/// the input's whole length: "aaaa… (52428800 bytes)". No character is cut in two.
std::string input_excerpt(std::string_view text, std::size_t limit = kQuotedInputLimit);

/// `text` in double quotes (or the `mark` given, such as a backtick), cut as input_excerpt cuts
/// it, with the "…" inside the quotes: "\"aaaa…\" (52428800 bytes)".
std::string quoted_input(std::string_view text, char mark = '"');

}  // namespace sorvane
