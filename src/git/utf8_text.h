// The two text rules git needs of what libgit2 hands back and of what the page sends.
#pragma once

#include <string_view>

namespace sorvane::git {

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above
/// U+10FFFF). libgit2 hands back bytes; only valid text may reach the page.
bool is_valid_utf8(std::string_view text);

/// `text` without Unicode white space (the White_Space property) at either end. Text that is
/// not valid UTF-8 is trimmed of ASCII white space only.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace sorvane::git
