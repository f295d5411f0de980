#include "library/names.h"

#include <array>

#include "base/quoted_input.h"
#include "base/utf8.h"

namespace sorvane::library {
namespace {

std::string quoted(std::string_view name, const char* rest) {
  return quoted_input(name) + rest;
}

bool is_forbidden_byte(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// Control characters U+0080 to U+009F arrive as C2 80 to C2 9F in UTF-8.
bool has_forbidden_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (is_forbidden_byte(c)) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool ascii_lower_equals_one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto option : options) {
    if (lower == option) return true;
  }
  return false;
}

}  // namespace

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

Result<std::string> validate_entry_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 255 && name.front() != '.' && utf8::is_valid(name) &&
            utf8::trim(name).size() == name.size() && !has_forbidden_character(name) && name.back() != '.';
  if (!ok) return fail(quoted(name, " is not a valid name"));
  return std::string(name);
}

Result<std::string> validate_doc_name(std::string_view name) {
  auto invalid = [&] { return fail(quoted(name, " is not a valid document name")); };
  if (name.empty() || name.size() > 200 || name.front() == '.' || !utf8::is_valid(name)) return invalid();
  if (has_forbidden_character(name)) return invalid();
  if (name.back() == ' ' || name.back() == '.') return invalid();
  // Without "/" or "\" (refused above) a name is one component; "." and ".." start with ".".
  if (name.find('.') == std::string_view::npos) return invalid();
  auto [stem, extension] = split_extension(name);
  if (utf8::trim(stem).empty() || !ascii_lower_equals_one_of(extension, {"md", "markdown", "tex"})) {
    return fail(quoted(name, " must be a .md or .tex document"));
  }
  return std::string(name);
}

Result<std::filesystem::path> validate_rel_path(std::string_view text) {
  auto invalid = [&] { return fail(quoted(text, " is not a path inside the open folder")); };
  if (text.empty() || text.find('\\') != std::string_view::npos) return invalid();
  std::filesystem::path path;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    std::string_view part = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    if (!validate_entry_name(part)) return invalid();
    path /= std::string(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (const auto& component : path) {
    if (component.has_root_directory() || component == "." || component == "..") return invalid();
  }
  return path;
}

bool is_editable_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return ascii_lower_equals_one_of(name.substr(dot + 1), {"md", "markdown", "tex", "txt", "bib"});
}

std::string to_slash_path(const std::filesystem::path& path) {
  std::string out;
  for (const auto& component : path) {
    if (!out.empty()) out += '/';
    out += utf8::lossy(component.native());
  }
  return out;
}

}  // namespace sorvane::library
