#include "git/ignore_rules.h"

#include <cctype>
#include <cstring>

namespace sorvane::git {
namespace {

enum class Match { Yes, No, AbortAll, AbortToStarStar };

unsigned char folded(unsigned char c, bool fold_case) {
  return fold_case ? static_cast<unsigned char>(std::tolower(c)) : c;
}

bool in_class(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// A bracket expression at `p` (just past "["): whether it holds `c`; `p` is left past "]".
// Nothing when the expression does not close, which git treats as no match.
std::optional<bool> bracket(const unsigned char*& p, const unsigned char* end, unsigned char c, bool fold_case) {
  bool negated = p < end && (*p == '!' || *p == '^');
  if (negated) ++p;
  bool matched = false;
  unsigned char previous = 0;
  bool first = true;
  for (;; first = false) {
    if (p >= end) return std::nullopt;
    unsigned char ch = *p;
    if (ch == ']' && !first) break;
    if (ch == '\\') {
      if (++p >= end) return std::nullopt;
      ch = *p;
      if (folded(ch, fold_case) == folded(c, fold_case)) matched = true;
    } else if (ch == '-' && previous != 0 && p + 1 < end && p[1] != ']') {
      unsigned char high = *++p;
      if (high == '\\') {
        if (++p >= end) return std::nullopt;
        high = *p;
      }
      if (c >= previous && c <= high) matched = true;
      if (fold_case && std::isalpha(c)) {
        unsigned char other = std::islower(c) ? std::toupper(c) : std::tolower(c);
        if (other >= previous && other <= high) matched = true;
      }
      ch = 0;
    } else if (ch == '[' && p + 1 < end && p[1] == ':') {
      const unsigned char* close = p + 2;
      while (close + 1 < end && !(close[0] == ':' && close[1] == ']')) ++close;
      if (close + 1 >= end) return std::nullopt;
      std::string_view name(reinterpret_cast<const char*>(p + 2), static_cast<std::size_t>(close - p - 2));
      if (in_class(name, c) || (fold_case && name == "upper" && std::islower(c)) ||
          (fold_case && name == "lower" && std::isupper(c))) {
        matched = true;
      }
      p = close + 1;
      ch = 0;
    } else if (folded(ch, fold_case) == folded(c, fold_case)) {
      matched = true;
    }
    previous = ch;
    ++p;
  }
  ++p;  // past "]"
  return matched != negated;
}

// git's wildmatch (dowild) with its pathname rule. Recursion follows the stars of the pattern,
// never the depth of the path.
Match dowild(const unsigned char* p, const unsigned char* pend, const unsigned char* start, const unsigned char* text,
             const unsigned char* tend, bool fold_case) {
  for (; p < pend; ++text, ++p) {
    unsigned char t = text < tend ? *text : 0;
    if (text >= tend && *p != '*') return Match::AbortAll;
    switch (*p) {
      case '\\':
        if (++p >= pend) return Match::No;
        if (folded(t, fold_case) != folded(*p, fold_case)) return Match::No;
        continue;
      case '?':
        if (t == '/') return Match::No;
        continue;
      case '[': {
        if (t == '/') return Match::No;
        ++p;
        auto in = bracket(p, pend, t, fold_case);
        if (!in || !*in) return Match::No;
        --p;  // the loop steps past the last character of the class
        continue;
      }
      case '*': {
        bool cross = false;
        const unsigned char* before = p;
        if (p + 1 < pend && p[1] == '*') {
          while (p + 1 < pend && p[1] == '*') ++p;
          bool after_slash = before == start || before[-1] == '/';
          bool slash_after = p + 1 >= pend || p[1] == '/';
          if (after_slash && slash_after) {
            // "**/" may match no folder at all.
            if (p + 1 < pend && dowild(p + 2, pend, start, text, tend, fold_case) == Match::Yes) return Match::Yes;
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
        if (folded(t, fold_case) != folded(*p, fold_case)) return Match::No;
        continue;
    }
  }
  return text >= tend ? Match::Yes : Match::No;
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
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || line.size() > kLongestRule) continue;
    // Trailing spaces go, unless escaped.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
      line.remove_suffix(1);
    }
    Rule rule;
    if (line.front() == '!') {
      rule.negated = true;
      line.remove_prefix(1);
    } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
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
    if (wildmatch(it->pattern, it->anchored ? below : name, fold_case)) return !it->negated;
  }
  return std::nullopt;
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
