// The regular expressions of a tokenizer file, compiled by Oniguruma, and the match lists that
// splitting and replacing work from.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::grammar::detail {

/// One stretch of a text: a match of a pattern or the text between two matches.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool match = false;
};

/// A compiled Oniguruma pattern (UTF-8, the default syntax). Searching is read-only and may run
/// on several threads at once.
class Regex {
 public:
  /// Compiles `pattern`; throws with Oniguruma's message when it is not a valid expression.
  explicit Regex(std::string_view pattern);
  /// A pattern that matches `literal` exactly.
  static Regex literal(std::string_view literal);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  /// The text cut into matches and the stretches between them, in order. An empty match right
  /// where the previous match ended is skipped, and an empty text is one unmatched stretch.
  std::vector<Stretch> find_matches(std::string_view text) const;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

/// The text cut so that every code point for which `is_match` holds is a match of its own.
std::vector<Stretch> find_char_matches(std::string_view text, const std::function<bool(char32_t)>& is_match);

/// How a split treats the matches of its pattern.
enum class SplitBehavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

/// The [begin, end) ranges that a split keeps, applying `behavior` to `stretches`.
std::vector<std::pair<std::size_t, std::size_t>> split_ranges(std::vector<Stretch> stretches, SplitBehavior behavior);

}  // namespace sorvane::grammar::detail
