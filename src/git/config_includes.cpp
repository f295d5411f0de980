#include "git/config_includes.h"

namespace sorvane::git {
namespace {

// libgit2's reading of characters, which ignores the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_key_char(char c) { return is_alnum(c) || c == '-'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// libgit2 copies each line into a C string before it reads it: a NUL ends the line there.
std::string c_string(std::string_view line) { return std::string(line.substr(0, line.find('\0'))); }

// The text being read: what is left of it from the reading position, and how much of that
// belongs to the current line (its "\n" included).
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) { line_length_ = line_length(rest_); }

  bool at_end() const { return rest_.empty(); }
  std::string_view line() const { return rest_.substr(0, line_length_); }
  void next_line() {
    rest_.remove_prefix(line_length_);
    line_length_ = line_length(rest_);
  }
  void skip(std::size_t count) {
    rest_.remove_prefix(count);
    line_length_ -= count;
  }
  // Skips white space at the reading position, within the line and short of its "\n".
  void skip_space() {
    while (line_length_ > 0 && rest_.front() != '\n' && is_space(rest_.front())) skip(1);
  }
  // The line's first character that is no white space, or its first character when all are.
  std::optional<char> first_character() const {
    auto text = line();
    for (char c : text) {
      if (!is_space(c)) return c;
    }
    if (text.empty()) return std::nullopt;
    return text.front();
  }
  bool rest_of_line_is_space() const {
    for (char c : line()) {
      if (!is_space(c)) return false;
    }
    return true;
  }

 private:
  static std::size_t line_length(std::string_view text) {
    auto end = text.find('\n');
    return end == std::string_view::npos ? text.size() : end + 1;
  }
  std::string_view rest_;
  std::size_t line_length_ = 0;
};

// Cuts a comment (";" or "#" outside quotes, not escaped) and the white space before the end.
// `quotes` counts the quotes seen before the line; the answer counts them to the cut.
int cut_comment(std::string& line, int quotes) {
  int backslashes = 0;
  std::size_t end = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"' && (i == 0 || line[i - 1] != '\\')) ++quotes;
    if ((c == ';' || c == '#') && quotes % 2 == 0 && backslashes % 2 == 0) {
      end = i;
      break;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  while (end > 0 && is_space(line[end - 1])) --end;
  line.resize(end);
  return quotes;
}

// A value's text without its quotes and with its escapes read; a backslash at the end marks a
// value that goes on on the next line. Nothing for an escape libgit2 refuses.
std::optional<std::string> unescaped(std::string_view text, bool& continues) {
  continues = false;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') continue;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) {
      continues = true;
      break;
    }
    switch (text[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// A section header at the reading position: the section's name and how much of the line it
// takes. Nothing when libgit2 refuses it.
struct Header {
  std::string name;
  std::size_t length;
};

std::optional<Header> subsection_header(const std::string& line, std::size_t at, std::string name) {
  while (at < line.size() && is_space(line[at])) ++at;
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  std::size_t last_quote = line.rfind('"');
  if (last_quote == at) return std::nullopt;
  name += '.';
  auto char_at = [&](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
  std::size_t i = at + 1;
  char c = char_at(i);
  do {
    if (c == '\0') return std::nullopt;
    if (c == '"') break;
    if (c == '\\') {
      c = char_at(++i);
      if (c == '\0') return std::nullopt;
    }
    name += c;
    c = char_at(++i);
  } while (i < last_quote);
  if (char_at(i) != '"' || char_at(i + 1) != ']') return std::nullopt;
  return Header{std::move(name), i + 2};
}

std::optional<Header> section_header(Reader& reader) {
  reader.skip_space();
  std::string line = c_string(reader.line());
  if (line.find(']') == std::string::npos) return std::nullopt;
  std::string name;
  std::size_t at = 1;
  char c = line[at++];
  do {
    if (is_space(c)) return subsection_header(line, at, std::move(name));
    if (!is_key_char(c) && c != '.') return std::nullopt;
    name += lower(c);
  } while ((c = line[at++]) != ']');
  return Header{std::move(name), at};
}

// The lines after a value's first that continue it.
bool continued_value(Reader& reader, std::string& value, int in_quotes) {
  for (bool continues = true; continues;) {
    reader.next_line();
    std::string line = c_string(reader.line());
    if (line.empty()) return true;
    int quotes = cut_comment(line, in_quotes);
    // A line that held only a comment does not end the value.
    if (!line.empty()) {
      auto part = unescaped(line, continues);
      if (!part) return false;
      value += *part;
    }
    in_quotes = quotes;
  }
  return true;
}

std::optional<ConfigVariable> variable(Reader& reader) {
  reader.skip_space();
  std::string line = c_string(reader.line());
  int quotes = cut_comment(line, 0);
  std::size_t name_end = 0;
  while (name_end < line.size() && is_key_char(line[name_end])) ++name_end;
  if (name_end == 0) return std::nullopt;
  std::size_t at = name_end;
  while (at < line.size() && is_space(line[at])) ++at;
  ConfigVariable out;
  for (char c : std::string_view(line).substr(0, name_end)) out.name += lower(c);
  if (at == line.size()) return out;
  if (line[at] != '=') return std::nullopt;
  ++at;
  while (at < line.size() && is_space(line[at])) ++at;
  bool continues = false;
  auto value = unescaped(std::string_view(line).substr(at), continues);
  if (!value) return std::nullopt;
  if (continues && !continued_value(reader, *value, quotes % 2)) return std::nullopt;
  out.value = std::move(*value);
  return out;
}

}  // namespace

std::vector<ConfigVariable> config_variables(std::string_view text) {
  std::vector<ConfigVariable> out;
  // An empty file, or one that starts with a NUL, holds nothing for libgit2.
  if (text.empty() || text.front() == '\0') return out;
  Reader reader(text);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) reader.skip(kBom.size());
  std::optional<std::string> section;
  for (; !reader.at_end(); reader.next_line()) {
    // A section header may share its line with a variable or another header.
    for (bool again = true; again;) {
      again = false;
      auto first = reader.first_character();
      if (!first) break;
      switch (*first) {
        case '[': {
          auto header = section_header(reader);
          if (!header) return out;
          section = std::move(header->name);
          reader.skip(header->length);
          again = !reader.rest_of_line_is_space();
          break;
        }
        case '\n': case '\r': case ' ': case '\t': case ';': case '#':
          break;
        default: {
          auto found = variable(reader);
          if (!found) return out;
          if (section) found->name = *section + "." + found->name;
          out.push_back(std::move(*found));
          break;
        }
      }
    }
  }
  return out;
}

std::vector<std::string> config_include_paths(std::string_view text) {
  constexpr std::string_view kConditional = "includeif.";
  constexpr std::string_view kPath = ".path";
  std::vector<std::string> out;
  for (auto& found : config_variables(text)) {
    if (!found.value) continue;
    const std::string& name = found.name;
    bool conditional = name.starts_with(kConditional) && name.ends_with(kPath) &&
                       name.size() > kConditional.size() + kPath.size();
    if (name == "include.path" || conditional) out.push_back(std::move(*found.value));
  }
  return out;
}

}  // namespace sorvane::git
