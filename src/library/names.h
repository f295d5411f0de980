// The checks every name and relative path from the page passes before a file is touched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane::library {

/// One item of the open folder (or a clone's folder name): 1 to 255 bytes, not beginning or
/// ending with ".", no white space at either end, no control or reserved character
/// (`"*/:<>?\|`). Error: "\"{}\" is not a valid name".
Result<std::string> validate_entry_name(std::string_view name);

/// A document of the library: one plain name of at most 200 bytes with a .md, .markdown or
/// .tex extension (any ASCII case) and a stem that is not blank.
Result<std::string> validate_doc_name(std::string_view name);

/// A "/"-separated path inside the open folder whose every part passes validate_entry_name.
/// Error: "\"{}\" is not a path inside the open folder" with the whole text.
Result<std::filesystem::path> validate_rel_path(std::string_view text);

/// Whether the editor opens the name (or relative path): only the text after its last dot
/// counts, and it must be md, markdown, tex, txt or bib in any ASCII case.
bool is_editable_name(std::string_view name);

/// The path's components joined with "/" (invalid UTF-8 replaced by U+FFFD).
std::string to_slash_path(const std::filesystem::path& path);

/// Splits a name at its last dot into stem and extension (the extension without the dot).
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

}  // namespace sorvane::library
