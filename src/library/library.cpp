#include "library/library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/quoted_input.h"
#include "base/capability_fs.h"
#include "base/product.h"
#include "base/utf8.h"
#include "library/folder_files.h"
#include "library/names.h"
#include "library/trash.h"

namespace sorvane::library {
namespace {

std::string in_quotes(std::string_view name) { return quoted_input(name); }

}  // namespace

Result<std::string> library_path(const PathResolver& paths) {
  auto home = paths.home_dir();
  if (!home) return fail("Could not find your home folder for the document library");
  return (*home / std::string(product::kLibraryFolderName)).string();
}

Result<LibraryDir> library_dir(const PathResolver& paths) {
  auto path = TRY(library_path(paths));
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail("Could not create the library folder: " + fs::SysError{ec.value()}.message());
  auto dir = fs::open_directory(path);
  if (!dir) {
    // A link is refused as a link; the system's own reason would call it "not a directory".
    std::error_code link_error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, link_error))) {
      return fail("Could not open the library folder: " + path + " is a symbolic link, which Sorvane does not follow");
    }
    return fail("Could not open the library folder: " + dir.error().message());
  }
  return LibraryDir{std::move(path), std::move(*dir)};
}

Result<std::string> library_dir_path(const PathResolver& paths) {
  auto dir = TRY(library_dir(paths));
  return std::move(dir.path);
}

Result<OpenedDoc> read_doc(int library, std::string_view name) {
  TRY(validate_doc_name(name));
  // Opened for writing where allowed, so the registered handle proves the document writable.
  auto file = fs::open_file_beneath(library, name, fs::FileAccess::Update);
  if (!file && (file.error().is(EACCES) || file.error().is(EROFS) || file.error().is(EPERM))) {
    file = fs::open_file_beneath(library, name, fs::FileAccess::Read);
  }
  if (!file) return fail("Could not open " + in_quotes(name) + ": " + file.error().message());
  auto too_large = [&] { return fail(in_quotes(name) + " is too large to open in the editor"); };
  auto st = fs::stat_fd(file->get());
  if (!st) return fail("Could not read " + in_quotes(name) + ": " + st.error().message());
  if (static_cast<std::uint64_t>(st->st_size) > kEditorFileLimit) return too_large();
  auto text = fs::read_all(file->get(), kEditorFileLimit);
  if (!text && text.error().is(EFBIG)) return too_large();
  if (!text) return fail("Could not read " + in_quotes(name) + ": " + text.error().message());
  if (!utf8::is_valid(*text)) return fail("Could not read " + in_quotes(name) + ": stream did not contain valid UTF-8");
  return OpenedDoc{std::move(*text), std::move(*file)};
}

Result<CreatedDoc> create_doc_with_free_name(int library, std::string_view name, std::string_view content) {
  TRY(validate_doc_name(name));
  auto [stem, extension] = split_extension(name);
  std::vector<std::string> candidates;
  candidates.reserve(kMaxFreeNames);
  candidates.emplace_back(name);
  for (int i = 2; i <= kMaxFreeNames; ++i) {
    candidates.push_back(std::string(stem) + "-" + std::to_string(i) + "." + std::string(extension));
  }
  // Written whole beside the library first: a full disk or a crash never leaves a partial
  // document under a listed name.
  auto created = fs::create_file_atomically(library, candidates, content);
  if (created) return CreatedDoc{std::move(created->name), std::move(created->file)};
  const auto& error = created.error();
  using Step = fs::CreateFileError::Step;
  if (error.step == Step::Create && error.error.is(EEXIST)) return fail("Could not find a free name for " + in_quotes(name));
  const char* what = error.step == Step::Create ? "Could not create " : "Could not write ";
  return fail(what + in_quotes(error.name) + ": " + error.error.message());
}

Result<LibraryListing> list_docs(const PathResolver& paths) {
  auto library = TRY(library_dir(paths));
  auto entries = fs::list_directory(library.dir.get(), fs::ListDetail::Stat);
  if (!entries) return fail("Could not read the library folder: " + entries.error().message());
  fs::remove_stale_temporaries(library.dir.get(), *entries);
  LibraryListing listing{std::move(library.path), {}};
  for (auto& entry : *entries) {
    // Only regular files: folders, links, FIFOs and devices are never documents.
    if (entry.kind != fs::EntryKind::File || !utf8::is_valid(entry.name) || !validate_doc_name(entry.name)) continue;
    listing.docs.push_back({std::move(entry.name), entry.mtime < 0 ? 0 : static_cast<std::uint64_t>(entry.mtime),
                            entry.size});
  }
  std::sort(listing.docs.begin(), listing.docs.end(), [](const LibraryDoc& a, const LibraryDoc& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name < b.name;
  });
  return listing;
}

Result<OpenedDoc> rename_doc(int library, std::string_view name, std::string_view new_name) {
  TRY(validate_doc_name(name));
  TRY(validate_doc_name(new_name));
  // Read before anything moves: a link, a FIFO or a file that cannot be opened is refused
  // with its name unchanged. The handle follows the file through the rename.
  auto doc = TRY(read_doc(library, name));
  if (name == new_name) return doc;
  auto renamed = rename_in_folder(library, name, new_name);
  if (!renamed && renamed.error().is(EEXIST)) return fail("A document named " + in_quotes(new_name) + " already exists");
  if (!renamed) return fail("Could not rename " + in_quotes(name) + ": " + renamed.error().message());
  return doc;
}

Result<std::string> duplicate_doc(const PathResolver& paths, std::string_view name) {
  auto library = TRY(library_dir(paths));
  auto source = TRY(read_doc(library.dir.get(), name));
  source.file.reset();
  auto [stem, extension] = split_extension(name);
  std::string copy_name = std::string(stem) + "-copy." + std::string(extension);
  auto created = TRY(create_doc_with_free_name(library.dir.get(), copy_name, source.text));
  return std::move(created.name);
}

Status delete_doc_file(int library, std::string_view name) {
  TRY(validate_doc_name(name));
  if (auto made = fs::make_directories_beneath(library, kTrashFolder); !made) {
    return fail("Could not create the library trash folder: " + made.error().message());
  }
  auto trash = fs::open_directory_beneath(library, kTrashFolder);
  if (!trash) return fail("Could not open the library trash folder: " + trash.error().message());
  auto moved = move_to_trash(library, name, trash->get());
  if (!moved) return fail("Could not delete " + in_quotes(name) + ": " + moved.error().message());
  return {};
}

}  // namespace sorvane::library
