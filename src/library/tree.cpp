#include "library/tree.h"

#include <fcntl.h>

#include <algorithm>
#include <mutex>

#include "base/capability_fs.h"
#include "base/utf8.h"
#include "library/names.h"

namespace sorvane::library {
namespace {

bool is_skipped_folder(std::string_view name) {
  return name == "node_modules" || name == "target" || name == "__pycache__";
}

struct Kept {
  std::string name;
  std::string lower;
  bool dir;
};

}  // namespace

OrderedJson to_json(const TreeListing& listing) {
  OrderedJson entries = OrderedJson::array();
  for (const auto& entry : listing.entries) {
    OrderedJson item = OrderedJson::object();
    item["path"] = entry.path;
    item["name"] = entry.name;
    item["dir"] = entry.dir;
    item["editable"] = entry.editable;
    item["depth"] = entry.depth;
    entries.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["entries"] = std::move(entries);
  out["truncated"] = listing.truncated;
  return out;
}

Status walk_tree(int dir, const std::string& prefix, unsigned depth, const std::unordered_set<std::string>& expanded,
                 TreeListing& out) {
  auto listed = fs::list_directory(dir, fs::ListDetail::Kind);
  if (!listed) return fail("Could not read the folder: " + listed.error().message());
  fs::remove_stale_temporaries(dir, *listed);
  std::vector<Kept> kept;
  kept.reserve(listed->size());
  for (auto& entry : *listed) {
    // Folders and regular files only: links, FIFOs, sockets and devices are never items.
    if (entry.kind != fs::EntryKind::File && entry.kind != fs::EntryKind::Directory) continue;
    if (!validate_entry_name(entry.name)) continue;  // also refuses names that are not UTF-8
    bool is_dir = entry.kind == fs::EntryKind::Directory;
    if (is_dir && is_skipped_folder(entry.name)) continue;
    std::string lower = utf8::to_lower(entry.name);
    kept.push_back({std::move(entry.name), std::move(lower), is_dir});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.dir != b.dir) return a.dir;
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.name < b.name;
  });
  for (auto& item : kept) {
    if (out.entries.size() >= kTreeEntryLimit) {
      out.truncated = true;
      return {};
    }
    std::string path = prefix.empty() ? item.name : prefix + "/" + item.name;
    bool expand = item.dir && depth + 1 < kTreeDepthLimit && expanded.contains(path);
    bool editable = !item.dir && is_editable_name(item.name);
    out.entries.push_back({path, item.name, item.dir, editable, depth});
    if (!expand) continue;
    // Opened without following a link: a folder swapped for a link since the listing is
    // skipped like any folder that cannot be opened.
    auto child = fs::open_directory_beneath(dir, item.name);
    if (!child) continue;
    TRY(walk_tree(child->get(), path, depth + 1, expanded, out));
  }
  return {};
}

Result<TreeListing> workspace_tree(WorkspaceState& state, const std::vector<std::string>& expanded) {
  std::unordered_set<std::string> set(expanded.begin(), expanded.end());
  auto current = state.current().lock_ignoring_poison();
  if (!*current) return fail("No folder is open");
  TreeListing listing;
  TRY(walk_tree((*current)->dir.get(), "", 0, set, listing));
  return listing;
}

Result<FolderEntry> open_folder_entry(const Workspace& workspace, const std::filesystem::path& relative) {
  std::string name = relative.filename().native();
  if (name.empty()) return fail("The path has no name");
  auto parent = relative.parent_path();
  if (!parent.empty()) {
    auto opened = fs::open_directory_beneath(workspace.dir.get(), parent.native());
    if (!opened) return fail("Could not open \"" + to_slash_path(parent) + "\": " + opened.error().message());
    return FolderEntry{std::move(*opened), std::move(name)};
  }
  int copy = ::fcntl(workspace.dir.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail("Could not open the folder: " + fs::SysError{errno}.message());
  return FolderEntry{OwnedFd(copy), std::move(name)};
}

}  // namespace sorvane::library
