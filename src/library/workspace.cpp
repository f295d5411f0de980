#include "library/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/capability_fs.h"
#include "base/selected_path.h"
#include "base/utf8.h"
#include "library/library.h"

namespace sorvane::library {

OrderedJson to_json(const WorkspaceInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["root"] = info.root;
  out["name"] = info.name;
  out["isRepo"] = info.is_repo;
  return out;
}

std::string folder_display_name(std::string_view path) {
  std::string key = selected_path_key(path);
  std::size_t slash = key.rfind('/');
  std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return utf8::lossy(path);
  return utf8::lossy(name);
}

WorkspaceInfo describe_workspace(const std::filesystem::path& root, int dir) {
  auto git = fs::stat_beneath(dir, ".git", fs::Follow::No);
  return WorkspaceInfo{utf8::lossy(root.native()), folder_display_name(root.native()),
                       git.ok() && S_ISDIR(git->st_mode)};
}

Status save_recent_folders(const std::vector<std::string>& folders, const std::filesystem::path& file) {
  auto failed = [](const std::string& reason) { return fail("Could not save the recent folders: " + reason); };
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return failed(fs::SysError{ec.value()}.message());
  auto dir = fs::open_directory(file.parent_path());
  if (!dir) return failed(dir.error().message());
  auto written = fs::replace_file_atomically(dir->get(), file.filename().native(),
                                             dump_json(to_json(RecentFolders{folders}), 2), 0600);
  if (!written) return failed(written.error().error.message());
  return {};
}

namespace {
// Puts `path` first in the recent list (at most 12) and saves the list; a failed save is only
// printed on standard error.
void move_to_front_of_recent(WorkspaceState& state, const std::string& path) {
  auto locked = state.recent().lock_ignoring_poison();
  std::vector<std::string>& recent = *locked;
  std::erase(recent, path);
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
  if (state.recent_file()) {
    if (auto saved = save_recent_folders(recent, *state.recent_file()); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
    }
  }
}
}  // namespace

Result<WorkspaceInfo> open_workspace(WorkspaceState& state, const std::string& path) {
  auto dir = TRY(open_selected_directory(path));
  fs::remove_stale_temporaries(dir.get());
  WorkspaceInfo info = describe_workspace(path, dir.get());
  *state.current().lock_ignoring_poison() = Workspace{path, std::move(dir)};
  move_to_front_of_recent(state, path);
  return info;
}

Result<WorkspaceInfo> add_recent_workspace(WorkspaceState& state, const std::string& path) {
  auto dir = TRY(open_selected_directory(path));
  WorkspaceInfo info = describe_workspace(path, dir.get());
  move_to_front_of_recent(state, path);
  return info;
}

Result<std::filesystem::path> workspace_root(WorkspaceState& state) {
  auto current = state.current().lock_ignoring_poison();
  if (!*current) return fail("No folder is open");
  return (*current)->root;
}

Status check_reopenable(WorkspaceState& state, const PathResolver& paths, std::string_view path) {
  constexpr const char* kRefused = "Open this folder with Open folder\u2026 first";
  if (!path.starts_with('/')) return fail(kRefused);
  std::string key = selected_path_key(path);
  if (auto library = library_path(paths); library && selected_path_key(*library) == key) return {};
  auto recent = state.recent().lock_ignoring_poison();
  for (const auto& entry : *recent) {
    if (selected_path_key(entry) == key) return {};
  }
  return fail(kRefused);
}

Status forget_recent_folder(WorkspaceState& state, std::string_view path) {
  std::string key = selected_path_key(path);
  auto recent = state.recent().lock_ignoring_poison();
  std::erase_if(*recent, [&](const std::string& entry) { return selected_path_key(entry) == key; });
  if (state.recent_file()) return save_recent_folders(*recent, *state.recent_file());
  return {};
}

std::vector<RecentFolder> recent_folders(WorkspaceState& state) {
  auto recent = state.recent().lock_ignoring_poison();
  std::vector<RecentFolder> out;
  for (const auto& entry : *recent) {
    std::error_code ec;
    out.push_back({entry, folder_display_name(entry), std::filesystem::is_directory(entry, ec)});
  }
  return out;
}

}  // namespace sorvane::library
