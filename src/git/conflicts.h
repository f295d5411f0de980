// The versions of a conflicted file and the user's decision for it, while a merge is open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::git {

/// What one side of a conflict holds: no entry, a text, or bytes that are not shown as text
/// (binary, above 20 MiB or not UTF-8), which can only be kept whole.
enum class SideKind { Absent, Text, Binary };

/// The three versions of a conflicted file: the common ancestor, this computer's and the
/// remote's. A text is null when that side is absent or not text; `kinds` tells which.
struct ConflictVersions {
  std::optional<std::string> base;
  std::optional<std::string> ours;
  std::optional<std::string> theirs;
  SideKind base_kind = SideKind::Absent;
  SideKind ours_kind = SideKind::Absent;
  SideKind theirs_kind = SideKind::Absent;
};

/// {base, ours, theirs, kinds: {base, ours, theirs}}, each kind "absent", "text" or "binary".
OrderedJson to_json(const ConflictVersions& versions);

/// The versions of the conflict at the "/"-separated `path`; "\"{path}\" has no conflict"
/// when the index holds none there.
Result<ConflictVersions> conflict_versions(const std::filesystem::path& root, std::string_view path);

/// Writes `content` as the file at `path` beneath the open folder (never through a symbolic
/// link) and stages it, which settles its conflict. Refused without a merge in progress, for a
/// path the merge left without conflict, and for a conflict with a side that is not text (such
/// a file is settled by keeping one side). A failed write leaves no folder it made behind.
Status resolve_with_content(const std::filesystem::path& root, std::string_view path, std::string_view content);

/// Which side's version settles a conflict whole.
enum class KeptSide { Ours, Theirs };

/// Settles the conflict at `path` with one side's version, byte for byte; when that side
/// deleted the file, the file is deleted and its deletion staged. Refused as above.
Status resolve_with_side(const std::filesystem::path& root, std::string_view path, KeptSide side);

/// "ours" or "theirs" as a side; nothing for any other text.
std::optional<KeptSide> parse_kept_side(std::string_view text);

}  // namespace sorvane::git
