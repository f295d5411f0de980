// Moving entries: renaming within a folder without replacing another, and into a trash
// folder instead of erasing them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/capability_fs.h"

namespace sorvane::library {

/// The folder name of both trashes (the library's and the open folder's).
inline constexpr std::string_view kTrashFolder = ".trash";

/// Milliseconds since 1970-01-01 UTC now (0 for a clock before 1970).
std::uint64_t trash_clock_ms();

/// "{ms}-{name}", shortened in its stem (never its extension) when it would pass the file
/// system's 255-byte limit, so that any deletable name can also be trashed.
std::string trash_name(std::uint64_t ms, std::string_view name);

/// Renames `from` to `to` within `dir`, never replacing another entry: EEXIST when `to`
/// names something else. When the two differ in more than letter case, an existing `to`
/// (following a link at it) counts; a change of letter case alone renames the entry itself,
/// also on a file system that ignores case.
fs::SysStatus rename_in_folder(int dir, std::string_view from, std::string_view to);

/// Moves `name` from `from` into `trash` under a trash name of the current time; when that
/// name is taken (two deletions in one millisecond) the next millisecond is tried, so nothing
/// in the trash is ever overwritten. Answers the trash name used.
fs::SysResult<std::string> move_to_trash(int from, std::string_view name, int trash);

}  // namespace sorvane::library
