#include "grammar/tokenizer_regex.h"

#include <oniguruma.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "base/owned.h"
#include "grammar/tokenizer_text.h"

namespace sorvane::grammar::detail {

namespace {
void initialize_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

std::string onig_message(int code, OnigErrorInfo* info) {
  OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
  int length = info ? onig_error_code_to_str(text, code, info) : onig_error_code_to_str(text, code);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length > 0 ? length : 0));
}

// A region goes with the match positions it holds.
void free_region(OnigRegion* region) { onig_region_free(region, 1); }
using Region = Owned<OnigRegion, free_region>;
}  // namespace

struct Regex::Handle {
  Owned<regex_t, onig_free> regex;
};

Regex::Regex(std::string_view pattern) : handle_(std::make_unique<Handle>()) {
  initialize_oniguruma();
  OnigErrorInfo info;
  auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  // A failed compile frees what it made and leaves nothing to own.
  regex_t* compiled = nullptr;
  int code = onig_new(&compiled, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                      ONIG_SYNTAX_DEFAULT, &info);
  if (code != ONIG_NORMAL) {
    throw std::runtime_error("invalid regular expression \"" + std::string(pattern) + "\": " + onig_message(code, &info));
  }
  handle_->regex.reset(compiled);
}

Regex Regex::literal(std::string_view literal) {
  std::string escaped;
  for (char ch : literal) {
    auto byte = static_cast<unsigned char>(ch);
    bool plain = byte >= 0x80 || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
    if (!plain && byte > 0x20 && byte < 0x7F) escaped.push_back('\\');
    escaped.push_back(ch);
  }
  return Regex(escaped);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::vector<Stretch> Regex::find_matches(std::string_view text) const {
  std::vector<Stretch> stretches;
  if (text.empty()) {
    stretches.push_back({0, 0, false});
    return stretches;
  }
  Region region(onig_region_new());
  auto* base = reinterpret_cast<const OnigUChar*>(text.data());
  const OnigUChar* end = base + text.size();
  std::size_t search_from = 0;
  std::size_t previous = 0;
  bool have_last_match = false;
  std::size_t last_match_end = 0;
  while (search_from <= text.size()) {
    onig_region_clear(region.get());
    int found = onig_search(handle_->regex.get(), base, end, base + search_from, end, region.get(), ONIG_OPTION_NONE);
    if (found == ONIG_MISMATCH) break;
    if (found < 0) throw std::runtime_error("regular expression search failed: " + onig_message(found, nullptr));
    auto match_begin = static_cast<std::size_t>(region->beg[0]);
    auto match_end = static_cast<std::size_t>(region->end[0]);
    if (match_begin == match_end && have_last_match && last_match_end == match_end) {
      // No empty match right behind the previous one: step over one code point and retry.
      search_from += search_from < text.size() ? utf8_length(static_cast<unsigned char>(text[search_from])) : 1;
      continue;
    }
    search_from = match_end;
    have_last_match = true;
    last_match_end = match_end;
    if (previous != match_begin) stretches.push_back({previous, match_begin, false});
    stretches.push_back({match_begin, match_end, true});
    previous = match_end;
  }
  if (previous != text.size()) stretches.push_back({previous, text.size(), false});
  return stretches;
}

std::vector<Stretch> find_char_matches(std::string_view text, const std::function<bool(char32_t)>& is_match) {
  std::vector<Stretch> stretches;
  if (text.empty()) {
    stretches.push_back({0, 0, false});
    return stretches;
  }
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t begin = i;
    char32_t c = next_code_point(text, i);
    if (is_match(c)) {
      if (last < begin) stretches.push_back({last, begin, false});
      stretches.push_back({begin, i, true});
      last = i;
    }
  }
  if (last < text.size()) stretches.push_back({last, text.size(), false});
  return stretches;
}

std::vector<std::pair<std::size_t, std::size_t>> split_ranges(std::vector<Stretch> stretches, SplitBehavior behavior) {
  std::vector<Stretch> kept;
  switch (behavior) {
    case SplitBehavior::Isolated:
      for (auto& s : stretches) s.match = false;
      kept = std::move(stretches);
      break;
    case SplitBehavior::Removed:
      kept = std::move(stretches);
      break;
    case SplitBehavior::Contiguous: {
      bool previous_match = false;
      for (const auto& s : stretches) {
        if (s.match == previous_match && !kept.empty()) kept.back().end = s.end;
        else kept.push_back({s.begin, s.end, false});
        previous_match = s.match;
      }
      break;
    }
    case SplitBehavior::MergedWithPrevious: {
      bool previous_match = false;
      for (const auto& s : stretches) {
        if (s.match && !previous_match && !kept.empty()) kept.back().end = s.end;
        else kept.push_back({s.begin, s.end, false});
        previous_match = s.match;
      }
      break;
    }
    case SplitBehavior::MergedWithNext: {
      bool previous_match = false;
      for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
        if (it->match && !previous_match && !kept.empty()) kept.back().begin = it->begin;
        else kept.push_back({it->begin, it->end, false});
        previous_match = it->match;
      }
      std::reverse(kept.begin(), kept.end());
      break;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  ranges.reserve(kept.size());
  for (const auto& s : kept) {
    if (!s.match) ranges.emplace_back(s.begin, s.end);
  }
  return ranges;
}

}  // namespace sorvane::grammar::detail
