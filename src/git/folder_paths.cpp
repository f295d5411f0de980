#include "git/repository_access.h"

namespace sorvane::git {

// Stand-in for the open folder's relative-path rule until the library offers it.
Result<std::string> checked_rel_path(std::string_view text) {
  auto refuse = [&] { return fail("\"" + std::string(text) + "\" is not a path inside the open folder"); };
  if (text.empty() || text.find('\\') != std::string_view::npos) return refuse();
  for (std::size_t start = 0;;) {
    auto slash = text.find('/', start);
    std::string_view part = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part.size() > 255 || part.front() == '.' || part.back() == '.' ||
        part.front() == ' ' || part.back() == ' ') {
      return refuse();
    }
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F || std::string_view("\"*:<>?|").find(static_cast<char>(c)) != std::string_view::npos) {
        return refuse();
      }
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(text);
}

}  // namespace sorvane::git
