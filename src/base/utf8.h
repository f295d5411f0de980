// UTF-8 checks and the few Unicode rules that names and paths need.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::utf8 {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid(std::string_view text);

/// `text` with every ill-formed sequence replaced by U+FFFD, for paths shown to the page.
std::string lossy(std::string_view text);

/// Whether the code point is Unicode white space (the White_Space property).
bool is_white_space(char32_t code_point);

/// Whether any code point of `text` satisfies `test`; an ill-formed byte is read as U+FFFD.
bool any_code_point(std::string_view text, bool (*test)(char32_t));

/// `text` without Unicode white space at either end. `text` must be valid UTF-8.
std::string_view trim(std::string_view text);

/// `text` with its ASCII capitals made small and every other byte as it is (any bytes, not
/// only UTF-8): how hosts, schemes and git's case folding compare names.
std::string ascii_lower(std::string_view text);

/// `text` lower-cased with the full Unicode rules (so "ß" stays and "İ" becomes "i̇").
/// ASCII text takes a fast path. `text` must be valid UTF-8.
std::string to_lower(std::string_view text);

}  // namespace sorvane::utf8
