#include "grammar/tokenizer_normalizers.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/utf8.h"
#include "grammar/tokenizer_json.h"
#include "grammar/tokenizer_pretokenizers.h"
#include "grammar/tokenizer_regex.h"
#include "grammar/tokenizer_text.h"

namespace sorvane::grammar::detail {

using nlohmann::json;

namespace {

class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(const json& spec) {
    NestingGuard guard;
    for (const json& part : required_array(spec, "normalizers", "Sequence normalizer")) parts_.push_back(make_normalizer(part));
  }
  std::string normalize(std::string text) const override {
    for (const auto& part : parts_) text = part->normalize(std::move(text));
    return text;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> parts_;
};

class FormNormalizer final : public Normalizer {
 public:
  explicit FormNormalizer(NormalForm form) : form_(form) {}
  std::string normalize(std::string text) const override { return normalize_form(text, form_); }

 private:
  NormalForm form_;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  std::string normalize(std::string text) const override { return lowercase_each(text); }
};

class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  std::string normalize(std::string text) const override {
    std::size_t begin = 0, end = text.size();
    if (left_) {
      while (begin < end) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
      }
    }
    if (right_) {
      while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_white_space(next_code_point(text, probe))) break;
        end = start;
      }
    }
    return text.substr(begin, end - begin);
  }

 private:
  bool left_, right_;
};

// `text` without the code points for which `is_dropped` holds.
template <class Predicate>
std::string without(const std::string& text, Predicate is_dropped) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t begin = i;
    if (!is_dropped(next_code_point(text, i))) out.append(text, begin, i - begin);
  }
  return out;
}

// Drops every combining mark (Mn, Mc, Me); the BERT normalizer drops only nonspacing ones.
class StripAccentsNormalizer final : public Normalizer {
 public:
  std::string normalize(std::string text) const override { return without(text, is_mark); }
};

// A pattern given as {"String": ...} or {"Regex": ...}.
Regex read_pattern(const json& spec, const char* what) {
  auto it = spec.find("pattern");
  if (it == spec.end() || !it->is_object() || it->size() != 1) {
    throw TokenizerLoadError(std::string("the ") + what + " has no pattern");
  }
  if (auto literal = it->find("String"); literal != it->end() && literal->is_string()) {
    return Regex::literal(literal->get<std::string>());
  }
  if (auto regex = it->find("Regex"); regex != it->end() && regex->is_string()) {
    return Regex(regex->get<std::string>());
  }
  throw TokenizerLoadError(std::string("the ") + what + " pattern is neither a String nor a Regex");
}

class ReplaceNormalizer final : public Normalizer {
 public:
  explicit ReplaceNormalizer(const json& spec)
      : pattern_(read_pattern(spec, "Replace normalizer")), content_(required_string(spec, "content", "Replace normalizer")) {}
  std::string normalize(std::string text) const override {
    std::string out;
    out.reserve(text.size());
    for (const Stretch& s : pattern_.find_matches(text)) {
      if (s.match) out += content_;
      else out.append(text, s.begin, s.end - s.begin);
    }
    return out;
  }

 private:
  Regex pattern_;
  std::string content_;
};

class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prepend) : prepend_(std::move(prepend)) {}
  std::string normalize(std::string text) const override { return text.empty() ? text : prepend_ + text; }

 private:
  std::string prepend_;
};

// SentencePiece's compiled normalization rules: a double-array trie from byte strings to
// offsets in a table of NUL-terminated replacements.
class PrecompiledNormalizer final : public Normalizer {
 public:
  // A map given as null rewrites nothing.
  explicit PrecompiledNormalizer(const std::optional<std::string>& encoded) {
    if (!encoded) return;
    auto decoded = base64_decode(*encoded);
    if (!decoded) throw TokenizerLoadError("the precompiled character map is not Base64: " + decoded.error());
    const std::string& blob = *decoded;
    if (blob.size() < 4) throw TokenizerLoadError("the precompiled character map is too short");
    std::uint32_t trie_bytes = read_u32(blob, 0);
    if (trie_bytes % 4 != 0 || trie_bytes > blob.size() - 4) {
      throw TokenizerLoadError("the precompiled character map has a broken trie size");
    }
    array_.resize(trie_bytes / 4);
    for (std::size_t i = 0; i < array_.size(); ++i) array_[i] = read_u32(blob, 4 + 4 * i);
    replacements_ = blob.substr(4 + trie_bytes);
    if (!utf8::is_valid(replacements_)) throw TokenizerLoadError("the precompiled character map is not UTF-8");
  }

  std::string normalize(std::string text) const override {
    if (array_.empty()) return text;
    std::string out;
    out.reserve(text.size());
    bool changed = false;
    std::size_t begin = 0;
    for (std::size_t end : grapheme_ends(text)) {
      std::string_view grapheme(text.data() + begin, end - begin);
      if (grapheme.size() < 6) {
        if (auto replacement = transform(grapheme)) {
          out += *replacement;
          changed = true;
          begin = end;
          continue;
        }
      }
      for (std::size_t i = 0; i < grapheme.size();) {
        std::size_t start = i;
        i += utf8_length(static_cast<unsigned char>(grapheme[i]));
        std::string_view part = grapheme.substr(start, i - start);
        if (auto replacement = transform(part)) {
          out += *replacement;
          changed = true;
        } else {
          out += part;
        }
      }
      begin = end;
    }
    return changed ? out : text;
  }

 private:
  static std::uint32_t read_u32(const std::string& blob, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(blob[at + k])); };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
  }
  static std::uint32_t offset(std::uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }
  static bool has_leaf(std::uint32_t unit) { return ((unit >> 8) & 1) == 1; }
  static std::uint32_t value(std::uint32_t unit) { return unit & ((1u << 31) - 1); }
  static std::uint32_t label(std::uint32_t unit) { return unit & ((1u << 31) | 0xFF); }

  // The replacement of the shortest key that `chunk` starts with, as SentencePiece does.
  std::optional<std::string_view> transform(std::string_view chunk) const {
    std::size_t node = 0;
    std::uint32_t unit = array_[0];
    node ^= offset(unit);
    for (char ch : chunk) {
      auto byte = static_cast<unsigned char>(ch);
      if (byte == 0) break;
      node ^= byte;
      if (node >= array_.size()) return std::nullopt;
      unit = array_[node];
      if (label(unit) != byte) return std::nullopt;
      node ^= offset(unit);
      if (has_leaf(unit)) {
        if (node >= array_.size()) return std::nullopt;
        std::size_t at = value(array_[node]);
        if (at > replacements_.size()) throw std::runtime_error("the precompiled character map points outside its table");
        std::size_t stop = replacements_.find('\0', at);
        if (stop == std::string::npos) stop = replacements_.size();
        return std::string_view(replacements_).substr(at, stop - at);
      }
    }
    return std::nullopt;
  }

  std::vector<std::uint32_t> array_;
  std::string replacements_;
};

// The control-character clean-up of SentencePiece's NMT rules: some controls go, and line
// breaks, odd spaces and the space marker become plain spaces.
class NmtNormalizer final : public Normalizer {
 public:
  std::string normalize(std::string text) const override {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      std::size_t begin = i;
      char32_t c = next_code_point(text, i);
      bool dropped = (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F || c == 0x8F || c == 0x9F;
      if (dropped) continue;
      bool spaced = c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x1680 || (c >= 0x200B && c <= 0x200F) ||
                    c == 0x2028 || c == 0x2029 || c == 0x2581 || c == 0xFEFF || c == 0xFFFD;
      if (spaced) out.push_back(' ');
      else out.append(text, begin, i - begin);
    }
    return out;
  }
};

// Every byte replaced by the printable character that stands for it in byte-level vocabularies.
class ByteLevelNormalizer final : public Normalizer {
 public:
  std::string normalize(std::string text) const override {
    const auto& chars = byte_level_chars();
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) append_utf8(out, chars[static_cast<unsigned char>(ch)]);
    return out;
  }
};

class BertNormalizer final : public Normalizer {
 public:
  explicit BertNormalizer(const json& spec)
      : clean_text_(boolean_or(spec, "clean_text", true)),
        chinese_(boolean_or(spec, "handle_chinese_chars", true)),
        lowercase_(boolean_or(spec, "lowercase", true)) {
    strip_accents_ = boolean_or(spec, "strip_accents", lowercase_);
  }
  std::string normalize(std::string text) const override {
    if (clean_text_) {
      std::string out;
      out.reserve(text.size());
      for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code_point(text, i);
        bool kept_control = c == '\t' || c == '\n' || c == '\r';
        if (c == 0 || c == 0xFFFD || (!kept_control && is_control(c))) continue;
        if (kept_control || is_white_space(c)) out.push_back(' ');
        else append_utf8(out, c);
      }
      text = std::move(out);
    }
    if (chinese_) {
      std::string out;
      out.reserve(text.size());
      for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code_point(text, i);
        bool padded = is_chinese_character(c);
        if (padded) out.push_back(' ');
        append_utf8(out, c);
        if (padded) out.push_back(' ');
      }
      text = std::move(out);
    }
    if (strip_accents_) text = without(normalize_form(text, NormalForm::NFD), is_nonspacing_mark);
    if (lowercase_) text = lowercase_each(text);
    return text;
  }

 private:
  bool clean_text_, chinese_, lowercase_, strip_accents_;
};

}  // namespace

std::unique_ptr<Normalizer> make_normalizer(const json& spec) {
  std::string type = component_type(spec, "normalizer");
  if (type == "Sequence") return std::make_unique<SequenceNormalizer>(spec);
  if (type == "NFC") return std::make_unique<FormNormalizer>(NormalForm::NFC);
  if (type == "NFD") return std::make_unique<FormNormalizer>(NormalForm::NFD);
  if (type == "NFKC") return std::make_unique<FormNormalizer>(NormalForm::NFKC);
  if (type == "NFKD") return std::make_unique<FormNormalizer>(NormalForm::NFKD);
  if (type == "Lowercase") return std::make_unique<LowercaseNormalizer>();
  if (type == "Strip") return std::make_unique<StripNormalizer>(boolean_or(spec, "strip_left", true), boolean_or(spec, "strip_right", true));
  if (type == "StripAccents") return std::make_unique<StripAccentsNormalizer>();
  if (type == "Replace") return std::make_unique<ReplaceNormalizer>(spec);
  if (type == "Prepend") return std::make_unique<PrependNormalizer>(required_string(spec, "prepend", "Prepend normalizer"));
  if (type == "Precompiled") {
    auto charsmap = optional_string(spec, "precompiled_charsmap");
    return std::make_unique<PrecompiledNormalizer>(charsmap);
  }
  if (type == "BertNormalizer") return std::make_unique<BertNormalizer>(spec);
  if (type == "Nmt") return std::make_unique<NmtNormalizer>();
  if (type == "ByteLevel") return std::make_unique<ByteLevelNormalizer>();
  unknown_component("normalizer", type);
}

}  // namespace sorvane::grammar::detail
