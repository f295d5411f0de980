#include "grammar/tokenizer_pretokenizers.h"

#include <functional>

#include "grammar/tokenizer_json.h"
#include "grammar/tokenizer_regex.h"
#include "grammar/tokenizer_text.h"

namespace sorvane::grammar::detail {

using nlohmann::json;

namespace {

// Replaces every piece without an id by the pieces `cut` makes of it, dropping empty ones.
template <class Cut>
void cut_pieces(std::vector<Piece>& pieces, Cut&& cut) {
  std::vector<Piece> result;
  result.reserve(pieces.size());
  for (Piece& piece : pieces) {
    if (piece.id) {
      result.push_back(std::move(piece));
      continue;
    }
    for (Piece& part : cut(piece)) {
      if (!part.text.empty()) result.push_back(std::move(part));
    }
  }
  pieces = std::move(result);
}

std::vector<Piece> pieces_from(const Piece& piece, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  std::vector<Piece> parts;
  parts.reserve(ranges.size());
  for (auto [begin, end] : ranges) {
    parts.push_back({piece.text.substr(begin, end - begin), std::nullopt, piece.at_start && begin == 0});
  }
  return parts;
}

SplitBehavior read_behavior(const json& spec, SplitBehavior fallback) {
  auto name = optional_string(spec, "behavior");
  if (!name) return fallback;
  if (*name == "Removed") return SplitBehavior::Removed;
  if (*name == "Isolated") return SplitBehavior::Isolated;
  if (*name == "MergedWithPrevious") return SplitBehavior::MergedWithPrevious;
  if (*name == "MergedWithNext") return SplitBehavior::MergedWithNext;
  if (*name == "Contiguous") return SplitBehavior::Contiguous;
  throw TokenizerLoadError("unknown split behavior \"" + *name + "\"");
}

class SequencePreTokenizer final : public PreTokenizer {
 public:
  explicit SequencePreTokenizer(const json& spec) {
    NestingGuard guard;
    for (const json& part : required_array(spec, "pretokenizers", "Sequence pre-tokenizer")) {
      parts_.push_back(make_pre_tokenizer(part));
    }
  }
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    for (const auto& part : parts_) part->pre_tokenize(pieces);
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> parts_;
};

// Splits where a predicate on code points holds.
class CharSplitPreTokenizer final : public PreTokenizer {
 public:
  CharSplitPreTokenizer(std::function<bool(char32_t)> is_match, SplitBehavior behavior)
      : is_match_(std::move(is_match)), behavior_(behavior) {}
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    cut_pieces(pieces, [&](const Piece& piece) {
      return pieces_from(piece, split_ranges(find_char_matches(piece.text, is_match_), behavior_));
    });
  }

 private:
  std::function<bool(char32_t)> is_match_;
  SplitBehavior behavior_;
};

// Runs of word characters and runs of other visible characters; white space goes.
class WhitespacePreTokenizer final : public PreTokenizer {
 public:
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    cut_pieces(pieces, [](const Piece& piece) {
      std::vector<std::pair<std::size_t, std::size_t>> ranges;
      const std::string& text = piece.text;
      enum class Kind { Space, Word, Other };
      Kind run = Kind::Space;
      std::size_t run_begin = 0;
      for (std::size_t i = 0; i < text.size();) {
        std::size_t begin = i;
        char32_t c = next_code_point(text, i);
        Kind kind = is_word_character(c) ? Kind::Word : is_white_space(c) ? Kind::Space : Kind::Other;
        if (kind != run) {
          if (run != Kind::Space) ranges.emplace_back(run_begin, begin);
          run = kind;
          run_begin = begin;
        }
      }
      if (run != Kind::Space) ranges.emplace_back(run_begin, text.size());
      return pieces_from(piece, ranges);
    });
  }
};

class BertPreTokenizer final : public PreTokenizer {
 public:
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    spaces_.pre_tokenize(pieces);
    punctuation_.pre_tokenize(pieces);
  }

 private:
  CharSplitPreTokenizer spaces_{is_white_space, SplitBehavior::Removed};
  CharSplitPreTokenizer punctuation_{is_punctuation, SplitBehavior::Isolated};
};

class MetaspacePreTokenizer final : public PreTokenizer {
 public:
  explicit MetaspacePreTokenizer(const json& spec) : settings_(read_metaspace(spec)) {}
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    cut_pieces(pieces, [&](const Piece& piece) {
      Piece marked{{}, std::nullopt, piece.at_start};
      marked.text.reserve(piece.text.size() + 8);
      for (char ch : piece.text) {
        if (ch == ' ') marked.text += settings_.replacement;
        else marked.text.push_back(ch);
      }
      bool starts_marked = marked.text.compare(0, settings_.replacement.size(), settings_.replacement) == 0;
      bool prepend = settings_.prepend == PrependScheme::Always ||
                     (settings_.prepend == PrependScheme::First && piece.at_start);
      if (prepend && !starts_marked) marked.text.insert(0, settings_.replacement);
      if (!settings_.split) return std::vector<Piece>{std::move(marked)};
      char32_t mark = settings_.replacement_char;
      return pieces_from(marked, split_ranges(find_char_matches(marked.text, [mark](char32_t c) { return c == mark; }),
                                              SplitBehavior::MergedWithNext));
    });
  }

 private:
  MetaspaceSettings settings_;
};

constexpr const char* kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

class ByteLevelPreTokenizer final : public PreTokenizer {
 public:
  explicit ByteLevelPreTokenizer(const json& spec)
      : add_prefix_space_(boolean_or(spec, "add_prefix_space", true)), use_regex_(boolean_or(spec, "use_regex", true)) {}
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    cut_pieces(pieces, [&](const Piece& piece) {
      Piece spaced = piece;
      if (add_prefix_space_ && (spaced.text.empty() || spaced.text[0] != ' ')) spaced.text.insert(0, " ");
      if (!use_regex_) return std::vector<Piece>{std::move(spaced)};
      return pieces_from(spaced, split_ranges(pattern_.find_matches(spaced.text), SplitBehavior::Isolated));
    });
    const auto& chars = byte_level_chars();
    for (Piece& piece : pieces) {
      if (piece.id) continue;
      std::string mapped;
      mapped.reserve(piece.text.size() * 2);
      for (char ch : piece.text) append_utf8(mapped, chars[static_cast<unsigned char>(ch)]);
      piece.text = std::move(mapped);
    }
  }

 private:
  bool add_prefix_space_, use_regex_;
  Regex pattern_{kByteLevelPattern};
};

class SplitPreTokenizer final : public PreTokenizer {
 public:
  explicit SplitPreTokenizer(const json& spec)
      : pattern_(read_split_pattern(spec)),
        behavior_(read_behavior(spec, SplitBehavior::Removed)),
        invert_(boolean_or(spec, "invert", false)) {
    if (!spec.contains("behavior")) throw TokenizerLoadError("the Split pre-tokenizer has no behavior");
  }
  void pre_tokenize(std::vector<Piece>& pieces) const override {
    cut_pieces(pieces, [&](const Piece& piece) {
      auto stretches = pattern_.find_matches(piece.text);
      if (invert_) {
        for (auto& s : stretches) s.match = !s.match;
      }
      return pieces_from(piece, split_ranges(std::move(stretches), behavior_));
    });
  }

 private:
  static Regex read_split_pattern(const json& spec) {
    auto it = spec.find("pattern");
    if (it != spec.end() && it->is_object() && it->size() == 1) {
      if (auto literal = it->find("String"); literal != it->end() && literal->is_string()) {
        return Regex::literal(literal->get<std::string>());
      }
      if (auto regex = it->find("Regex"); regex != it->end() && regex->is_string()) return Regex(regex->get<std::string>());
    }
    throw TokenizerLoadError("the Split pre-tokenizer has no String or Regex pattern");
  }
  Regex pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

}  // namespace

MetaspaceSettings read_metaspace(const json& spec) {
  MetaspaceSettings settings;
  if (auto replacement = optional_string(spec, "replacement")) {
    std::size_t i = 0;
    if (replacement->empty()) throw TokenizerLoadError("the Metaspace replacement is empty");
    settings.replacement_char = next_code_point(*replacement, i);
    if (i != replacement->size()) throw TokenizerLoadError("the Metaspace replacement is not one character");
    settings.replacement = *replacement;
  }
  if (auto scheme = optional_string(spec, "prepend_scheme")) {
    if (*scheme == "always") settings.prepend = PrependScheme::Always;
    else if (*scheme == "first") settings.prepend = PrependScheme::First;
    else if (*scheme == "never") settings.prepend = PrependScheme::Never;
    else throw TokenizerLoadError("unknown Metaspace prepend scheme \"" + *scheme + "\"");
  } else {
    settings.prepend = boolean_or(spec, "add_prefix_space", true) ? PrependScheme::Always : PrependScheme::Never;
  }
  settings.split = boolean_or(spec, "split", true);
  return settings;
}

const std::vector<char32_t>& byte_level_chars() {
  static const std::vector<char32_t> chars = [] {
    std::vector<char32_t> table(256);
    char32_t next = 256;
    for (unsigned b = 0; b < 256; ++b) {
      bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
      table[b] = printable ? b : next++;
    }
    return table;
  }();
  return chars;
}

std::unique_ptr<PreTokenizer> make_pre_tokenizer(const json& spec) {
  std::string type = component_type(spec, "pre-tokenizer");
  if (type == "Sequence") return std::make_unique<SequencePreTokenizer>(spec);
  if (type == "Whitespace") return std::make_unique<WhitespacePreTokenizer>();
  if (type == "WhitespaceSplit") return std::make_unique<CharSplitPreTokenizer>(is_white_space, SplitBehavior::Removed);
  if (type == "BertPreTokenizer") return std::make_unique<BertPreTokenizer>();
  if (type == "Metaspace") return std::make_unique<MetaspacePreTokenizer>(spec);
  if (type == "ByteLevel") return std::make_unique<ByteLevelPreTokenizer>(spec);
  if (type == "Split") return std::make_unique<SplitPreTokenizer>(spec);
  if (type == "Punctuation") {
    return std::make_unique<CharSplitPreTokenizer>(is_punctuation, read_behavior(spec, SplitBehavior::Isolated));
  }
  if (type == "Digits") {
    bool individual = boolean_or(spec, "individual_digits", false);
    return std::make_unique<CharSplitPreTokenizer>(is_numeric, individual ? SplitBehavior::Isolated : SplitBehavior::Contiguous);
  }
  if (type == "CharDelimiterSplit") {
    std::string delimiter = required_string(spec, "delimiter", "CharDelimiterSplit pre-tokenizer");
    std::size_t i = 0;
    if (delimiter.empty()) throw TokenizerLoadError("the CharDelimiterSplit delimiter is empty");
    char32_t c = next_code_point(delimiter, i);
    if (i != delimiter.size()) throw TokenizerLoadError("the CharDelimiterSplit delimiter is not one character");
    return std::make_unique<CharSplitPreTokenizer>([c](char32_t x) { return x == c; }, SplitBehavior::Removed);
  }
  unknown_component("pre-tokenizer", type);
}

}  // namespace sorvane::grammar::detail
