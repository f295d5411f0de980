#include "library/trash.h"

#include <cerrno>
#include <chrono>

namespace sorvane::library {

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
