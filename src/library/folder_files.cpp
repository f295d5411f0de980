#include "library/folder_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/quoted_input.h"
#include "base/capability_fs.h"
#include "base/utf8.h"
#include "library/names.h"
#include "library/trash.h"
#include "library/tree.h"

namespace sorvane::library {
namespace {

std::string in_quotes(std::string_view text) { return quoted_input(text); }

std::string absolute(const Workspace& workspace, const std::filesystem::path& relative) {
  return (workspace.root / relative).string();
}

// The place of an open folder as the system resolves it now (links followed), or none.
std::optional<std::filesystem::path> real_place(int folder) {
  std::error_code error;
  auto place = std::filesystem::read_symlink(fs::descriptor_path(folder), error);
  if (error || !place.is_absolute()) return std::nullopt;
  return place;
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

constexpr std::string_view kExcludeLine = "/.trash/";
// An exclude file is a short list of patterns; one larger than this is left alone.
constexpr std::uint64_t kExcludeFileLimit = 4 * 1024 * 1024;

}  // namespace

Result<FolderFile> read_folder_file(const Workspace& workspace, std::string_view relative) {
  auto rel = TRY(validate_rel_path(relative));
  if (!is_editable_name(relative)) return fail("Sorvane can't edit " + in_quotes(relative));
  auto entry = TRY(open_folder_entry(workspace, rel));
  // Opened for writing where allowed, so the registered handle proves the file writable.
  auto file = fs::open_file_beneath(entry.parent.get(), entry.name, fs::FileAccess::Update);
  if (!file && (file.error().is(EACCES) || file.error().is(EROFS) || file.error().is(EPERM))) {
    file = fs::open_file_beneath(entry.parent.get(), entry.name, fs::FileAccess::Read);
  }
  if (!file) return fail("Could not open " + in_quotes(relative) + ": " + file.error().message());
  auto st = fs::stat_fd(file->get());
  if (!st) return fail("Could not read " + in_quotes(relative) + ": " + st.error().message());
  auto too_large = [&] { return fail(in_quotes(relative) + " is too large to open in the editor"); };
  if (static_cast<std::uint64_t>(st->st_size) > kEditorFileLimit) return too_large();
  auto bytes = fs::read_all(file->get(), kEditorFileLimit);
  if (!bytes && bytes.error().is(EFBIG)) return too_large();
  if (!bytes) return fail("Could not read " + in_quotes(relative) + ": " + bytes.error().message());
  if (!utf8::is_valid(*bytes)) return fail(in_quotes(relative) + " is not a text file");
  return FolderFile{absolute(workspace, rel), std::move(*bytes), std::move(*file), std::move(entry.parent)};
}

Result<std::string> create_folder_entry(const Workspace& workspace, std::string_view parent, std::string_view name,
                                        bool folder) {
  TRY(validate_entry_name(name));
  if (!folder && !is_editable_name(name)) return fail(in_quotes(name) + " needs a .md, .tex or .txt extension");
  std::filesystem::path rel;
  if (parent.empty()) {
    rel = std::string(name);
  } else {
    rel = TRY(validate_rel_path(std::string(parent) + "/" + std::string(name)));
  }
  auto entry = TRY(open_folder_entry(workspace, rel));
  fs::SysStatus made;
  if (folder) {
    made = fs::make_directory_beneath(entry.parent.get(), entry.name);
  } else {
    auto file = fs::open_file_beneath(entry.parent.get(), entry.name, fs::FileAccess::CreateNew);
    if (!file) made = file.failure();
  }
  if (!made && made.error().is(EEXIST)) return fail(in_quotes(name) + " already exists");
  if (!made) return fail("Could not create " + in_quotes(name) + ": " + made.error().message());
  return to_slash_path(rel);
}

Result<RenamedEntry> rename_folder_entry(const Workspace& workspace, std::string_view relative,
                                         std::string_view new_name) {
  TRY(validate_entry_name(new_name));
  auto rel = TRY(validate_rel_path(relative));
  auto entry = TRY(open_folder_entry(workspace, rel));
  if (entry.name != new_name) {
    auto renamed = rename_in_folder(entry.parent.get(), entry.name, new_name);
    if (!renamed && renamed.error().is(EEXIST)) return fail(in_quotes(new_name) + " already exists");
    if (!renamed) return fail("Could not rename " + in_quotes(relative) + ": " + renamed.error().message());
  }
  auto new_rel = rel.parent_path() / std::string(new_name);
  return RenamedEntry{to_slash_path(new_rel), absolute(workspace, rel), absolute(workspace, new_rel)};
}

Result<DeletedEntry> delete_folder_entry(const Workspace& workspace, std::string_view relative) {
  auto rel = TRY(validate_rel_path(relative));
  auto entry = TRY(open_folder_entry(workspace, rel));
  if (auto made = fs::make_directories_beneath(workspace.dir.get(), kTrashFolder); !made) {
    return fail("Could not create the trash folder: " + made.error().message());
  }
  auto trash = fs::open_directory_beneath(workspace.dir.get(), kTrashFolder);
  if (!trash) return fail("Could not open the trash folder: " + trash.error().message());
  auto moved = move_to_trash(entry.parent.get(), entry.name, trash->get());
  if (!moved) return fail("Could not delete " + in_quotes(relative) + ": " + moved.error().message());
  return DeletedEntry{std::string(kTrashFolder) + "/" + *moved, absolute(workspace, rel)};
}

std::optional<std::filesystem::path> folder_within(const Workspace& workspace, int folder) {
  auto root = real_place(workspace.dir.get());
  auto place = real_place(folder);
  if (!root || !place) return std::nullopt;
  auto at = place->begin();
  for (const auto& part : *root) {
    if (part.empty()) continue;  // the empty last part of a path that ends in "/"
    if (at == place->end() || *at != part) return std::nullopt;
    ++at;
  }
  std::filesystem::path rest;
  for (; at != place->end(); ++at) {
    if (!at->empty()) rest /= *at;
  }
  // The names say where the folder is; its identity, reached beneath the root without a link,
  // says that it is that folder (a folder replaced or moved meanwhile, or one past a link, is not).
  auto mine = fs::stat_fd(folder);
  if (!mine) return std::nullopt;
  fs::SysResult<struct stat> there = fs::stat_fd(workspace.dir.get());
  if (!rest.empty()) {
    auto opened = fs::open_directory_beneath(workspace.dir.get(), rest.string());
    if (!opened) return std::nullopt;
    there = fs::stat_fd(opened->get());
  }
  if (!there || !same_entry(*mine, *there)) return std::nullopt;
  return rest;
}

void exclude_trash_in_git_folder(int git_folder) {
  if (!fs::make_directories_beneath(git_folder, "info")) return;
  auto info = fs::open_directory_beneath(git_folder, "info");
  if (!info) return;
  std::string text;
  if (auto existing = fs::open_file_beneath(info->get(), "exclude", fs::FileAccess::Read)) {
    auto read = fs::read_all(existing->get(), kExcludeFileLimit);
    if (!read && read.error().is(EFBIG)) return;  // not a file of ours to append to
    if (read) text = utf8::lossy(*read);
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utf8::trim(line) == kExcludeLine) return;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  auto out = fs::open_file_beneath(info->get(), "exclude", fs::FileAccess::Append, 0644);
  if (!out) return;
  std::string addition = !text.empty() && !text.ends_with('\n') ? "\n" : "";
  addition.append(kExcludeLine).append("\n");
  (void)fs::write_all(out->get(), addition);
}

}  // namespace sorvane::library
