#include "git/ignore_rules.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace sorvane::git {
namespace {

enum class Match { Yes, No, AbortAll, AbortToStarStar };

// git folds only ASCII letters, and only where its matcher folds (see `dowild`).
unsigned char folded(unsigned char c, bool fold_case) {
  return fold_case && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool is_ascii_letter(unsigned char c, bool upper) { return upper ? c >= 'A' && c <= 'Z' : c >= 'a' && c <= 'z'; }

// Whether `c` is in the class `name` as git's classes hold bytes (ASCII only; its "space" is
// tab, line feed, carriage return and the space, without the vertical tab and form feed);
// nothing for a name git does not know, which fails the whole match.
std::optional<bool> in_class(std::string_view name, unsigned char c, bool fold_case) {
  bool ascii = c < 0x80;
  if (name == "alnum") return ascii && std::isalnum(c);
  if (name == "alpha") return ascii && std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return ascii && std::iscntrl(c);
  if (name == "digit") return c >= '0' && c <= '9';
  if (name == "graph") return ascii && std::isgraph(c);
  if (name == "lower") return is_ascii_letter(c, false);
  if (name == "print") return ascii && std::isprint(c);
  if (name == "punct") return ascii && std::ispunct(c);
  if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (name == "upper") return is_ascii_letter(c, true) || (fold_case && is_ascii_letter(c, false));
  if (name == "xdigit") return ascii && std::isxdigit(c);
  return std::nullopt;
}

// A bracket expression at `p` (just past "["), matched against the text's byte `t` (already
// folded); `p` is left at its closing "]". Yes or No, or AbortAll when the expression never
// closes or names an unknown class: git then matches nothing at all with the pattern.
Match bracket(const unsigned char*& p, const unsigned char* end, unsigned char t, bool fold_case) {
  if (p >= end) return Match::AbortAll;
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool matched = false;
  unsigned char previous = 0;
  // The first byte is a member even when it is "]".
  for (;;) {
    if (p >= end) return Match::AbortAll;
    unsigned char ch = *p;
    if (ch == '\\') {
      if (++p >= end) return Match::AbortAll;
      ch = *p;
      if (t == ch) matched = true;
    } else if (ch == '-' && previous != 0 && p + 1 < end && p[1] != ']') {
      unsigned char high = *++p;
      if (high == '\\') {
        if (++p >= end) return Match::AbortAll;
        high = *p;
      }
      if (t <= high && t >= previous) {
        matched = true;
      } else if (fold_case && is_ascii_letter(t, false)) {
        unsigned char upper = static_cast<unsigned char>(t - 'a' + 'A');
        if (upper <= high && upper >= previous) matched = true;
      }
      ch = 0;
    } else if (ch == '[' && p + 1 < end && p[1] == ':') {
      // A class runs to the first "]"; when no ":" stands before it, the "[" is a member like
      // any other and the bytes after it are read as members too.
      const unsigned char* name = p + 2;
      const unsigned char* close = name;
      while (close < end && *close != ']') ++close;
      if (close >= end) return Match::AbortAll;
      if (close - name < 1 || close[-1] != ':') {
        if (t == '[') matched = true;
      } else {
        auto in = in_class(std::string_view(reinterpret_cast<const char*>(name), static_cast<std::size_t>(close - name - 1)),
                           t, fold_case);
        if (!in) return Match::AbortAll;
        if (*in) matched = true;
        p = close;
        ch = 0;
      }
    } else if (t == ch) {
      matched = true;
    }
    previous = ch;
    if (++p < end && *p == ']') break;
  }
  return matched != negated ? Match::Yes : Match::No;
}

bool is_glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// git's wildmatch (dowild) with its pathname rule, byte for byte in what it answers, case
// folding included: the text and the pattern's plain bytes are folded, an escaped byte and
// the bytes of a bracket expression are not. Recursion follows the stars of the pattern, never
// the depth of the path.
Match dowild(const unsigned char* p, const unsigned char* pend, const unsigned char* start, const unsigned char* text,
             const unsigned char* tend, bool fold_case) {
  for (; p < pend; ++text, ++p) {
    if (text >= tend && *p != '*') return Match::AbortAll;
    unsigned char t = text < tend ? folded(*text, fold_case) : 0;
    unsigned char pc = folded(*p, fold_case);
    switch (pc) {
      case '\\':
        // The escaped byte is compared as written.
        if (++p >= pend || t != *p) return Match::No;
        continue;
      case '?':
        if (t == '/') return Match::No;
        continue;
      case '[': {
        ++p;
        Match in = bracket(p, pend, t, fold_case);
        if (in == Match::AbortAll) return in;
        if (in == Match::No || t == '/') return Match::No;
        continue;  // `p` is at the "]", which the loop steps past
      }
      case '*': {
        bool cross = false;
        if (p + 1 < pend && p[1] == '*') {
          const unsigned char* before = p - 1;
          while (p + 1 < pend && p[1] == '*') ++p;
          const unsigned char* after = p + 1;
          bool slash_before = before < start || *before == '/';
          bool slash_after = after >= pend || *after == '/' || (after + 1 < pend && after[0] == '\\' && after[1] == '/');
          if (slash_before && slash_after) {
            // "**/" may match no folder at all.
            if (after < pend && *after == '/' && dowild(after + 1, pend, start, text, tend, fold_case) == Match::Yes) {
              return Match::Yes;
            }
            cross = true;
          }
        }
        ++p;
        if (p >= pend) {
          // A trailing star: the rest of the name, or with "**" everything.
          if (!cross && std::memchr(text, '/', static_cast<std::size_t>(tend - text)) != nullptr) return Match::No;
          return Match::Yes;
        }
        if (!cross && *p == '/') {
          const void* slash = std::memchr(text, '/', static_cast<std::size_t>(tend - text));
          if (slash == nullptr) return Match::No;
          // Both slashes are stepped over by the loop.
          text = static_cast<const unsigned char*>(slash);
          continue;
        }
        for (; text < tend; ++text) {
          // A plain byte after the star: the star takes everything up to where that byte is.
          if (!is_glob_special(*p)) {
            unsigned char want = folded(*p, fold_case);
            while (text < tend && (cross || *text != '/') && folded(*text, fold_case) != want) ++text;
            if (text >= tend || folded(*text, fold_case) != want) return Match::No;
          }
          Match matched = dowild(p, pend, start, text, tend, fold_case);
          if (matched != Match::No) {
            if (!cross || matched != Match::AbortToStarStar) return matched;
          } else if (!cross && *text == '/') {
            return Match::AbortToStarStar;
          }
        }
        return Match::AbortAll;
      }
      default:
        if (t != pc) return Match::No;
        continue;
    }
  }
  return text >= tend ? Match::Yes : Match::No;
}

// The length of the pattern's leading bytes that match only themselves.
std::size_t plain_prefix(std::string_view pattern) {
  std::size_t n = 0;
  while (n < pattern.size() && !is_glob_special(static_cast<unsigned char>(pattern[n]))) ++n;
  return n;
}

// `line` without its trailing spaces, as git trims them: a backslash escapes the byte after it
// (so "\ " keeps its space and "\\ " does not), and a backslash at the very end trims nothing.
std::string_view without_trailing_spaces(std::string_view line) {
  std::optional<std::size_t> spaces_from;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!spaces_from) spaces_from = i;
      continue;
    }
    spaces_from.reset();
    if (line[i] == '\\' && ++i >= line.size()) return line;
  }
  return spaces_from ? line.substr(0, *spaces_from) : line;
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text, bool fold_case) {
  auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  auto* t = reinterpret_cast<const unsigned char*>(text.data());
  return dowild(p, p + pattern.size(), p, t, t + text.size(), fold_case) == Match::Yes;
}

IgnoreRules::IgnoreRules(std::string_view text, std::string base) : base_(std::move(base)) {
  // A pattern longer than this is no rule anyone wrote; matching it could take long.
  constexpr std::size_t kLongestRule = 4096;
  // A byte-order mark is no part of the first rule.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.size() > kLongestRule) continue;
    if (line.back() == '\r') line.remove_suffix(1);
    // git reads the line as a C string: a NUL ends its rule.
    line = line.substr(0, line.find('\0'));
    line = without_trailing_spaces(line);
    if (line.empty()) continue;
    Rule rule;
    if (line.front() == '!') {
      rule.negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      rule.folder_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    rule.anchored = line.find('/') != std::string_view::npos;
    if (line.front() == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    rule.pattern = std::string(line);
    rules_.push_back(std::move(rule));
  }
}

std::optional<bool> IgnoreRules::verdict(std::string_view path, bool is_folder, bool fold_case) const {
  if (!path.starts_with(base_)) return std::nullopt;
  std::string_view below = path.substr(base_.size());
  auto slash = below.rfind('/');
  std::string_view name = slash == std::string_view::npos ? below : below.substr(slash + 1);
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if (it->folder_only && !is_folder) continue;
    if (it->anchored ? matches_path(it->pattern, below, fold_case) : wildmatch(it->pattern, name, fold_case)) {
      return !it->negated;
    }
  }
  return std::nullopt;
}

bool IgnoreRules::matches_path(std::string_view pattern, std::string_view path, bool fold_case) {
  // git compares the bytes before the first pattern character on their own and matches the
  // rest as a pattern of its own: a "**" that starts the rest crosses folders even when a
  // name's bytes stood before it ("foo**/bar" takes "foox/y/bar").
  std::size_t plain = plain_prefix(pattern);
  if (plain > path.size()) return false;
  for (std::size_t i = 0; i < plain; ++i) {
    if (folded(static_cast<unsigned char>(pattern[i]), fold_case) != folded(static_cast<unsigned char>(path[i]), fold_case)) {
      return false;
    }
  }
  return wildmatch(pattern.substr(plain), path.substr(plain), fold_case);
}

bool is_ignored(const IgnoreChain* chain, const std::vector<IgnoreRules>& global, std::string_view path,
                bool is_folder, bool fold_case) {
  for (; chain != nullptr; chain = chain->parent.get()) {
    if (auto word = chain->rules.verdict(path, is_folder, fold_case)) return *word;
  }
  for (const auto& rules : global) {
    if (auto word = rules.verdict(path, is_folder, fold_case)) return *word;
  }
  return false;
}

}  // namespace sorvane::git
