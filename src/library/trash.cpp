#include "library/trash.h"

#include <cerrno>
#include <chrono>

#include "base/utf8.h"

namespace sorvane::library {
namespace {

// Whether the listing of `dir` holds an entry spelled exactly `name`.
bool has_entry(int dir, std::string_view name) {
  auto listing = fs::list_directory(dir, fs::ListDetail::Kind);
  if (!listing) return true;  // unknown: taken as present, so nothing is replaced
  for (const auto& entry : *listing) {
    if (entry.name == name) return true;
  }
  return false;
}

}  // namespace

std::uint64_t trash_clock_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string trash_name(std::uint64_t ms, std::string_view name) {
  constexpr std::size_t kMaxName = 255;
  std::string prefix = std::to_string(ms) + "-";
  if (prefix.size() + name.size() <= kMaxName) return prefix + std::string(name);
  std::string_view extension;
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 32) extension = name.substr(dot);
  std::string_view stem = name.substr(0, name.size() - extension.size());
  std::size_t keep = kMaxName - prefix.size() - extension.size();
  // Cut at a character boundary: never inside a UTF-8 sequence.
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return prefix + std::string(stem.substr(0, keep)) + std::string(extension);
}

fs::SysStatus rename_in_folder(int dir, std::string_view from, std::string_view to) {
  if (utf8::to_lower(from) != utf8::to_lower(to) && fs::stat_beneath(dir, to, fs::Follow::Yes)) {
    return fail(fs::SysError{EEXIST});
  }
  auto renamed = fs::rename_entry(dir, from, dir, to, fs::RenameMode::NoReplace);
  if (!renamed && renamed.error().is(EEXIST)) {
    // On a case-insensitive file system the "existing" target of a case change is the entry
    // itself; any other entry there is never replaced.
    auto a = fs::stat_beneath(dir, from, fs::Follow::No);
    auto b = fs::stat_beneath(dir, to, fs::Follow::No);
    if (!a || !b || a->st_dev != b->st_dev || a->st_ino != b->st_ino) return renamed;
    // Two names of one file (a hard link, or a view that shows both spellings): a rename
    // between them does nothing and leaves both, so the new name is taken.
    if (has_entry(dir, to)) return renamed;
    // One entry reached by both spellings. A rename onto itself changes nothing, so the new
    // spelling is stored by way of a name of our own.
    std::string passing = ".sorvane-renaming-" + std::to_string(trash_clock_ms());
    renamed = fs::rename_entry(dir, from, dir, passing, fs::RenameMode::NoReplace);
    if (!renamed) return renamed;
    renamed = fs::rename_entry(dir, passing, dir, to, fs::RenameMode::NoReplace);
    if (!renamed) (void)fs::rename_entry(dir, passing, dir, from, fs::RenameMode::NoReplace);
  }
  return renamed;
}

fs::SysResult<std::string> move_to_trash(int from, std::string_view name, int trash) {
  std::uint64_t ms = trash_clock_ms();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    std::string target = trash_name(ms, name);
    auto moved = fs::rename_entry(from, name, trash, target, fs::RenameMode::NoReplace);
    if (moved) return target;
    if (!moved.error().is(EEXIST)) return moved.failure();
  }
  return fail(fs::SysError{EEXIST});
}

}  // namespace sorvane::library
