#include "grammar/tokenizer_decoders.h"

#include <unordered_map>

#include "grammar/tokenizer_json.h"
#include "grammar/tokenizer_models.h"
#include "grammar/tokenizer_pretokenizers.h"
#include "grammar/tokenizer_regex.h"
#include "grammar/tokenizer_text.h"

namespace sorvane::grammar::detail {

using nlohmann::json;

namespace {

class SequenceDecoder final : public Decoder {
 public:
  explicit SequenceDecoder(const json& spec) {
    NestingGuard guard;
    for (const json& part : required_array(spec, "decoders", "Sequence decoder")) parts_.push_back(make_decoder(part));
  }
  void decode_chain(std::vector<std::string>& tokens) const override {
    for (const auto& part : parts_) part->decode_chain(tokens);
  }

 private:
  std::vector<std::unique_ptr<Decoder>> parts_;
};

class MetaspaceDecoder final : public Decoder {
 public:
  explicit MetaspaceDecoder(const json& spec) : settings_(read_metaspace(spec)) {}
  void decode_chain(std::vector<std::string>& tokens) const override {
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      const std::string& token = tokens[t];
      std::string out;
      out.reserve(token.size());
      for (std::size_t i = 0; i < token.size();) {
        std::size_t begin = i;
        char32_t c = next_code_point(token, i);
        if (c != settings_.replacement_char) out.append(token, begin, i - begin);
        else if (t != 0 || settings_.prepend == PrependScheme::Never) out.push_back(' ');
      }
      tokens[t] = std::move(out);
    }
  }

 private:
  MetaspaceSettings settings_;
};

class ByteLevelDecoder final : public Decoder {
 public:
  ByteLevelDecoder() {
    const auto& chars = byte_level_chars();
    for (unsigned b = 0; b < 256; ++b) bytes_[chars[b]] = static_cast<unsigned char>(b);
  }
  void decode_chain(std::vector<std::string>& tokens) const override {
    std::string bytes;
    for (const std::string& token : tokens) {
      std::string mapped;
      bool all_mapped = true;
      for (std::size_t i = 0; i < token.size() && all_mapped;) {
        auto it = bytes_.find(next_code_point(token, i));
        if (it == bytes_.end()) all_mapped = false;
        else mapped.push_back(static_cast<char>(it->second));
      }
      bytes += all_mapped ? mapped : token;
    }
    tokens.assign(1, utf8_lossy(bytes));
  }

 private:
  std::unordered_map<char32_t, unsigned char> bytes_;
};

// "<0xAB>" tokens become the bytes they name; a run of them that is not UTF-8 becomes one
// U+FFFD per byte.
class ByteFallbackDecoder final : public Decoder {
 public:
  void decode_chain(std::vector<std::string>& tokens) const override {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    std::string pending;
    auto flush = [&] {
      if (pending.empty()) return;
      if (utf8_lossy(pending) == pending) out.push_back(pending);
      else for (std::size_t i = 0; i < pending.size(); ++i) out.emplace_back("\xEF\xBF\xBD");
      pending.clear();
    };
    for (std::string& token : tokens) {
      if (auto byte = byte_of(token)) {
        pending.push_back(static_cast<char>(*byte));
        continue;
      }
      flush();
      out.push_back(std::move(token));
    }
    flush();
    tokens = std::move(out);
  }

 private:
  static int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  }
  // The byte of a token of the form "<0xHH>", read as an unsigned number in base 16.
  static std::optional<unsigned> byte_of(const std::string& token) {
    if (token.size() != 6 || token.compare(0, 3, "<0x") != 0 || token[5] != '>') return std::nullopt;
    std::string_view digits(token.data() + 3, 2);
    if (digits[0] == '+') digits.remove_prefix(1);
    unsigned value = 0;
    for (char ch : digits) {
      int d = hex_digit(ch);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
  }
};

class FuseDecoder final : public Decoder {
 public:
  void decode_chain(std::vector<std::string>& tokens) const override {
    std::string joined;
    for (const auto& token : tokens) joined += token;
    tokens.assign(1, std::move(joined));
  }
};

class StripDecoder final : public Decoder {
 public:
  explicit StripDecoder(const json& spec)
      : start_(unsigned_or(spec, "start", 0)), stop_(unsigned_or(spec, "stop", 0)) {
    std::string content = required_string(spec, "content", "Strip decoder");
    std::size_t i = 0;
    if (content.empty()) throw TokenizerLoadError("the Strip decoder content is empty");
    content_ = next_code_point(content, i);
    if (i != content.size()) throw TokenizerLoadError("the Strip decoder content is not one character");
  }
  void decode_chain(std::vector<std::string>& tokens) const override {
    for (std::string& token : tokens) {
      std::vector<std::pair<std::size_t, char32_t>> chars;
      for (std::size_t i = 0; i < token.size();) {
        std::size_t begin = i;
        chars.emplace_back(begin, next_code_point(token, i));
      }
      std::size_t first = 0, last = chars.size();
      for (std::uint64_t n = 0; n < start_ && first < chars.size() && chars[first].second == content_; ++n) ++first;
      for (std::uint64_t n = 0; n < stop_ && last > first && chars[last - 1].second == content_; ++n) --last;
      std::size_t begin = first < chars.size() ? chars[first].first : token.size();
      std::size_t end = last < chars.size() ? chars[last].first : token.size();
      token = token.substr(begin, end - begin);
    }
  }

 private:
  char32_t content_ = 0;
  std::uint64_t start_, stop_;
};

class ReplaceDecoder final : public Decoder {
 public:
  explicit ReplaceDecoder(const json& spec) : content_(required_string(spec, "content", "Replace decoder")) {
    auto it = spec.find("pattern");
    if (it != spec.end() && it->is_object() && it->size() == 1) {
      if (auto literal = it->find("String"); literal != it->end() && literal->is_string()) {
        pattern_ = std::make_unique<Regex>(Regex::literal(literal->get<std::string>()));
      } else if (auto regex = it->find("Regex"); regex != it->end() && regex->is_string()) {
        pattern_ = std::make_unique<Regex>(regex->get<std::string>());
      }
    }
    if (!pattern_) throw TokenizerLoadError("the Replace decoder has no String or Regex pattern");
  }
  void decode_chain(std::vector<std::string>& tokens) const override {
    for (std::string& token : tokens) {
      std::string out;
      for (const Stretch& s : pattern_->find_matches(token)) {
        if (s.match) out += content_;
        else out.append(token, s.begin, s.end - s.begin);
      }
      token = std::move(out);
    }
  }

 private:
  std::unique_ptr<Regex> pattern_;
  std::string content_;
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
    out.append(text, at, found - at);
    out += to;
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

void clean_up_spaces(std::string& text) {
  static constexpr std::pair<std::string_view, std::string_view> kRules[] = {
      {" .", "."},   {" ?", "?"},     {" !", "!"},          {" ,", ","},    {" ' ", "'"},   {" n't", "n't"},
      {" 'm", "'m"}, {" do not", " don't"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"}};
  for (auto [from, to] : kRules) replace_all(text, from, to);
}

class WordPieceDecoder final : public Decoder {
 public:
  explicit WordPieceDecoder(const json& spec)
      : prefix_(optional_string(spec, "prefix").value_or("##")), cleanup_(boolean_or(spec, "cleanup", true)) {}
  void decode_chain(std::vector<std::string>& tokens) const override {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::string& token = tokens[i];
      if (i != 0) {
        if (token.compare(0, prefix_.size(), prefix_) == 0) token.erase(0, prefix_.size());
        else token = " " + token;
      }
      if (cleanup_) clean_up_spaces(token);
    }
  }

 private:
  std::string prefix_;
  bool cleanup_;
};

class BpeDecoder final : public Decoder {
 public:
  explicit BpeDecoder(const json& spec) : suffix_(optional_string(spec, "suffix").value_or("</w>")) {}
  void decode_chain(std::vector<std::string>& tokens) const override {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      replace_all(tokens[i], suffix_, i + 1 == tokens.size() ? "" : " ");
    }
  }

 private:
  std::string suffix_;
};

// --- post-processors -------------------------------------------------------------------------

class TemplateProcessor final : public PostProcessor {
 public:
  explicit TemplateProcessor(const json& spec) {
    std::unordered_map<std::string, std::vector<std::uint32_t>> special;
    auto tokens = spec.find("special_tokens");
    if (tokens != spec.end() && !tokens->is_null()) {
      if (!tokens->is_object()) throw TokenizerLoadError("the template's special tokens are not an object");
      for (const auto& [name, token] : tokens->items()) {
        if (!token.is_object() || !token.contains("ids") || !token["ids"].is_array()) {
          throw TokenizerLoadError("the template's special token \"" + name + "\" has no ids");
        }
        std::vector<std::uint32_t> ids;
        for (const json& id : token["ids"]) {
          if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xFFFFFFFFull) {
            throw TokenizerLoadError("the template's special token \"" + name + "\" has an id that is not a whole number");
          }
          ids.push_back(static_cast<std::uint32_t>(id.get<std::uint64_t>()));
        }
        std::string key = token.contains("id") && token["id"].is_string() ? token["id"].get<std::string>() : name;
        special[key] = std::move(ids);
      }
    }
    for (const json& item : required_array(spec, "single", "TemplateProcessing post-processor")) {
      if (item.is_object() && item.contains("Sequence")) {
        const json& sequence = item["Sequence"];
        std::string id = sequence.is_object() ? optional_string(sequence, "id").value_or("A") : "A";
        if (id != "A") throw TokenizerLoadError("the single template uses sequence \"" + id + "\"");
        parts_.push_back({true, {}});
      } else if (item.is_object() && item.contains("SpecialToken")) {
        std::string id = required_string(item["SpecialToken"], "id", "template special token");
        auto found = special.find(id);
        if (found == special.end()) throw TokenizerLoadError("the template's special token \"" + id + "\" is not declared");
        added_ += found->second.size();
        parts_.push_back({false, found->second});
      } else {
        throw TokenizerLoadError("a single template item is neither a Sequence nor a SpecialToken");
      }
    }
  }
  std::size_t added_count() const override { return added_; }
  void process(std::vector<std::uint32_t>& ids) const override {
    std::vector<std::uint32_t> out;
    out.reserve(ids.size() + added_);
    for (const auto& part : parts_) {
      if (part.sequence) out.insert(out.end(), ids.begin(), ids.end());
      else out.insert(out.end(), part.ids.begin(), part.ids.end());
    }
    ids = std::move(out);
  }

 private:
  struct Part {
    bool sequence;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Part> parts_;
  std::size_t added_ = 0;
};

// BERT and RoBERTa wrap a single text as [cls] text [sep].
class WrapProcessor final : public PostProcessor {
 public:
  explicit WrapProcessor(const json& spec) : cls_(token_id(spec, "cls")), sep_(token_id(spec, "sep")) {}
  std::size_t added_count() const override { return 2; }
  void process(std::vector<std::uint32_t>& ids) const override {
    ids.insert(ids.begin(), cls_);
    ids.push_back(sep_);
  }

 private:
  static std::uint32_t token_id(const json& spec, const char* key) {
    auto it = spec.find(key);
    if (it == spec.end() || !it->is_array() || it->size() != 2 || !(*it)[1].is_number_unsigned()) {
      throw TokenizerLoadError(std::string("the post-processor has no [token, id] \"") + key + "\"");
    }
    return static_cast<std::uint32_t>((*it)[1].get<std::uint64_t>());
  }
  std::uint32_t cls_, sep_;
};

// Byte-level post-processing only trims offsets, which ids do not carry.
class ByteLevelProcessor final : public PostProcessor {
 public:
  std::size_t added_count() const override { return 0; }
  void process(std::vector<std::uint32_t>&) const override {}
};

class SequenceProcessor final : public PostProcessor {
 public:
  explicit SequenceProcessor(const json& spec) {
    NestingGuard guard;
    for (const json& part : required_array(spec, "processors", "Sequence post-processor")) {
      parts_.push_back(make_post_processor(part));
    }
  }
  std::size_t added_count() const override {
    std::size_t count = 0;
    for (const auto& part : parts_) count += part->added_count();
    return count;
  }
  void process(std::vector<std::uint32_t>& ids) const override {
    for (const auto& part : parts_) part->process(ids);
  }

 private:
  std::vector<std::unique_ptr<PostProcessor>> parts_;
};

}  // namespace

std::unique_ptr<Decoder> make_decoder(const json& spec) {
  std::string type = component_type(spec, "decoder");
  if (type == "Sequence") return std::make_unique<SequenceDecoder>(spec);
  if (type == "Metaspace") return std::make_unique<MetaspaceDecoder>(spec);
  if (type == "ByteLevel") return std::make_unique<ByteLevelDecoder>();
  if (type == "ByteFallback") return std::make_unique<ByteFallbackDecoder>();
  if (type == "Fuse") return std::make_unique<FuseDecoder>();
  if (type == "Strip") return std::make_unique<StripDecoder>(spec);
  if (type == "Replace") return std::make_unique<ReplaceDecoder>(spec);
  if (type == "WordPiece") return std::make_unique<WordPieceDecoder>(spec);
  if (type == "BPEDecoder") return std::make_unique<BpeDecoder>(spec);
  unknown_component("decoder", type);
}

std::unique_ptr<PostProcessor> make_post_processor(const json& spec) {
  std::string type = component_type(spec, "post-processor");
  if (type == "TemplateProcessing") return std::make_unique<TemplateProcessor>(spec);
  if (type == "BertProcessing" || type == "RobertaProcessing") return std::make_unique<WrapProcessor>(spec);
  if (type == "ByteLevel") return std::make_unique<ByteLevelProcessor>();
  if (type == "Sequence") return std::make_unique<SequenceProcessor>(spec);
  unknown_component("post-processor", type);
}

}  // namespace sorvane::grammar::detail
