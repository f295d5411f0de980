#include "library/workspace_state.h"

#include "base/capability_fs.h"
#include "base/json_record.h"

namespace sorvane::library {
namespace {

constexpr auto kRecentFoldersFields = std::to_array<RecordField<RecentFolders>>({
    {"folders", &RecentFolders::folders},
});

}  // namespace

OrderedJson to_json(const RecentFolders& recent) { return write_record(recent, kRecentFoldersFields); }

std::vector<std::string> parse_recent_folders(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return {};
  auto recent = read_record(*parsed, kRecentFoldersFields);
  if (!recent) return {};
  return std::move(recent->folders);
}

std::vector<std::string> read_recent_folders(const std::filesystem::path& file) {
  // Read like every file of the data folder: a regular file only, never through a link,
  // never blocking on a FIFO, never more than a bounded size.
  auto dir = fs::open_directory(file.parent_path());
  if (!dir) return {};
  // The list is saved through a temporary file; one that a kill left behind goes now.
  fs::remove_stale_temporaries(dir->get());
  auto opened = fs::open_file_beneath(dir->get(), file.filename().native(), fs::FileAccess::Read);
  if (!opened) return {};
  auto text = fs::read_all(opened->get(), kRecentFileLimit);
  if (!text) return {};
  return parse_recent_folders(*text);
}

}  // namespace sorvane::library
