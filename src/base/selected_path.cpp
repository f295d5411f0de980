#include "base/selected_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/hex.h"
#include "base/quoted_input.h"
#include "base/utf8.h"

namespace sorvane {
namespace {

// The local path a file URL names, or none. RFC 8089: the host is empty or "localhost".
std::optional<std::string> file_url_path(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int hi = i + 1 < rest.size() ? hex_value(rest[i + 1]) : -1;
    int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    char decoded = static_cast<char>(hi * 16 + lo);
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

}  // namespace

std::string selected_path_key(std::string_view path) {
  std::string key;
  bool absolute = path.starts_with('/');
  if (absolute) key = "/";
  bool first = true;
  std::size_t start = absolute ? 1 : 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    bool keep = !part.empty() && (part != "." || (first && !absolute));
    if (keep) {
      if (!key.empty() && key.back() != '/') key += '/';
      key.append(part);
    }
    if (!part.empty()) first = false;
    start = slash + 1;
  }
  return key;
}

bool selected_path_within(std::string_view path_key, std::string_view base_key) {
  if (!path_key.starts_with(base_key)) return false;
  if (path_key.size() == base_key.size()) return true;
  return base_key.ends_with('/') || path_key[base_key.size()] == '/';
}

Result<std::string> resolve_selected_path(std::string_view answer) {
  std::string path;
  if (answer.size() >= 5 && utf8::to_lower(answer.substr(0, 5)) == "file:") {
    auto local = file_url_path(answer);
    if (!local) return fail("Could not resolve the selected path: URL is not a valid path");
    path = std::move(*local);
  } else {
    path = std::string(answer);
  }
  if (!utf8::is_valid(path)) return fail("Could not resolve the selected path: the path is not valid UTF-8");
  return path;
}

Status check_selected_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kNulPathRefusal));
  // A relative path would be read from wherever the program happens to run.
  if (!path.starts_with('/')) {
    return fail("Refusing the relative path " + quoted_input(path) + ": a folder is chosen by its full path");
  }
  return {};
}

Result<OwnedFd> open_selected_directory(const std::string& path) {
  TRY(check_selected_path(path));
  // The folder by its own name: a trailing "/" or "/." would have the system follow a link
  // standing at that name, and the folder it leads to would pass for the one chosen.
  std::string own = selected_path_key(path);
  struct stat st;
  if (::lstat(own.c_str(), &st) != 0) {
    return fail("Inspect selected directory: " + fs::SysError{errno}.message());
  }
  if (S_ISLNK(st.st_mode)) return fail(std::string(kLinkedFolderRefusal));
  auto opened = fs::open_directory(own);
  if (!opened) return fail("Could not open selected directory: " + opened.error().message());
  return std::move(*opened);
}

std::pair<std::string, std::string> split_selected_path(std::string_view path) {
  std::string key = selected_path_key(path);
  std::size_t slash = key.rfind('/');
  if (slash == std::string::npos) {
    // A bare name has the current folder as its parent only in name; refuse it as parentless.
    return {std::string(), key == "." ? std::string() : key};
  }
  std::string name = key.substr(slash + 1);
  if (name == "." || name == "..") name.clear();
  std::string parent = slash == 0 ? std::string("/") : key.substr(0, slash);
  return {parent, name};
}

Result<SelectedHandles> open_selected_file(const std::string& path, fs::FileAccess access) {
  auto [parent, name] = split_selected_path(path);
  if (parent.empty()) return fail("Selected file has no parent directory");
  if (name.empty()) return fail("Selected file has no filename");
  auto folder = TRY(open_selected_directory(parent));
  auto file = fs::open_file_beneath(folder.get(), name, access);
  if (!file) return fail("Could not securely open selected file: " + file.error().message());
  return SelectedHandles{std::move(*file), std::move(folder)};
}

}  // namespace sorvane
