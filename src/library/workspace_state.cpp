#include "library/workspace_state.h"

#include "base/capability_fs.h"
#include "base/strict_json.h"

namespace sorvane::library {

std::vector<std::string> parse_recent_folders(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return {};
  auto folders = parsed->find("folders");
  if (folders == parsed->end() || !folders->is_array()) return {};
  std::vector<std::string> out;
  out.reserve(folders->size());
  for (const auto& item : *folders) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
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
