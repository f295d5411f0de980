#include "library/library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/capability_fs.h"
#include "base/product.h"
#include "base/utf8.h"
#include "library/names.h"
#include "library/trash.h"

namespace sorvane::library {
namespace {

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

Result<std::string> library_path(const PathResolver& paths) {
  auto home = paths.home_dir();
  if (!home) return fail("Could not find your home folder for the document library");
  return (*home / std::string(product::kLibraryFolderName)).string();
}

Result<LibraryDir> library_dir(const PathResolver& paths) {
  auto path = library_path(paths);
  if (!path) return path.failure();
  std::error_code ec;
  std::filesystem::create_directories(*path, ec);
  if (ec) return fail("Could not create the library folder: " + fs::SysError{ec.value()}.message());
  auto dir = fs::open_directory(*path);
  if (!dir) return fail("Could not open the library folder: " + dir.error().message());
  return LibraryDir{std::move(*path), std::move(*dir)};
}

Result<std::string> library_dir_path(const PathResolver& paths) {
  auto dir = library_dir(paths);
  if (!dir) return dir.failure();
  return std::move(dir->path);
}

Result<OpenedDoc> read_doc(int library, std::string_view name) {
  if (auto valid = validate_doc_name(name); !valid) return valid.failure();
  // Opened for writing where allowed, so the registered handle proves the document writable.
  auto file = fs::open_file_beneath(library, name, fs::FileAccess::Update);
  if (!file && (file.error().is(EACCES) || file.error().is(EROFS) || file.error().is(EPERM))) {
    file = fs::open_file_beneath(library, name, fs::FileAccess::Read);
  }
  if (!file) return fail("Could not open " + in_quotes(name) + ": " + file.error().message());
  auto text = fs::read_all(file->get());
  if (!text) return fail("Could not read " + in_quotes(name) + ": " + text.error().message());
  if (!utf8::is_valid(*text)) return fail("Could not read " + in_quotes(name) + ": stream did not contain valid UTF-8");
  return OpenedDoc{std::move(*text), std::move(*file)};
}

Result<CreatedDoc> create_doc_with_free_name(int library, std::string_view name, std::string_view content) {
  if (auto valid = validate_doc_name(name); !valid) return valid.failure();
  auto [stem, extension] = split_extension(name);
  for (int i = 1; i <= 999; ++i) {
    std::string candidate =
        i == 1 ? std::string(name) : std::string(stem) + "-" + std::to_string(i) + "." + std::string(extension);
    auto file = fs::open_file_beneath(library, candidate, fs::FileAccess::CreateNew);
    if (!file) {
      if (file.error().is(EEXIST)) continue;
      return fail("Could not create " + in_quotes(candidate) + ": " + file.error().message());
    }
    auto written = fs::write_all(file->get(), content);
    if (written) written = fs::sync(file->get());
    if (!written) return fail("Could not write " + in_quotes(candidate) + ": " + written.error().message());
    return CreatedDoc{std::move(candidate), std::move(*file)};
  }
  return fail("Could not find a free name for " + in_quotes(name));
}

Result<LibraryListing> list_docs(const PathResolver& paths) {
  auto library = library_dir(paths);
  if (!library) return library.failure();
  auto entries = fs::list_directory(library->dir.get(), fs::ListDetail::Stat);
  if (!entries) return fail("Could not read the library folder: " + entries.error().message());
  LibraryListing listing{std::move(library->path), {}};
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

Status rename_doc_file(int library, std::string_view name, std::string_view new_name) {
  auto renamed = rename_in_folder(library, name, new_name);
  if (!renamed && renamed.error().is(EEXIST)) return fail("A document named " + in_quotes(new_name) + " already exists");
  if (!renamed) return fail("Could not rename " + in_quotes(name) + ": " + renamed.error().message());
  return {};
}

Result<std::string> duplicate_doc(const PathResolver& paths, std::string_view name) {
  auto library = library_dir(paths);
  if (!library) return library.failure();
  auto source = read_doc(library->dir.get(), name);
  if (!source) return source.failure();
  source->file.reset();
  auto [stem, extension] = split_extension(name);
  std::string copy_name = std::string(stem) + "-copy." + std::string(extension);
  auto created = create_doc_with_free_name(library->dir.get(), copy_name, source->text);
  if (!created) return created.failure();
  return std::move(created->name);
}

Status delete_doc_file(int library, std::string_view name) {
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
