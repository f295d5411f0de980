#include "grammar/tokenizer.h"

#include <fcntl.h>

#include <algorithm>
#include <new>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/capability_fs.h"
#include "base/utf8.h"
#include "grammar/tokenizer_decoders.h"
#include "grammar/tokenizer_json.h"
#include "grammar/tokenizer_models.h"
#include "grammar/tokenizer_normalizers.h"
#include "grammar/tokenizer_pretokenizers.h"
#include "grammar/tokenizer_text.h"

namespace sorvane::grammar {

namespace detail {

using nlohmann::json;

namespace {

struct AddedToken {
  std::string content;
  std::string decoded;  // what decoding shows: the normalized form for a normalized token
  std::uint32_t id = 0;
  bool single_word = false, lstrip = false, rstrip = false, normalized = true, special = false;
};

// Where white space ends at the start of `text`.
std::size_t leading_space_end(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    if (!is_white_space(next_code_point(text, next))) break;
    i = next;
  }
  return i;
}

// Where white space begins at the end of `text`.
std::size_t trailing_space_begin(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!is_white_space(next_code_point(text, probe))) break;
    end = start;
  }
  return end;
}

bool starts_with_word(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  return is_word_character(next_code_point(text, i));
}

bool ends_with_word(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_word_character(next_code_point(text, start));
}

// The added tokens searched in one kind of text (raw or normalized): leftmost match first,
// the longest one where several start at the same place.
class AddedTokenMatcher {
 public:
  void add(std::string_view pattern, std::size_t token) {
    if (!pattern.empty()) patterns_.emplace_back(std::string(pattern), static_cast<std::uint32_t>(token));
  }
  // Makes the patterns added so far searchable.
  void build() {
    std::vector<std::pair<std::string_view, std::uint32_t>> keys(patterns_.begin(), patterns_.end());
    trie_ = PrefixTrie(std::move(keys));
    empty_ = patterns_.empty();
  }

  // Cuts `piece` into the stretches between matches and the matched tokens.
  void split(const Piece& piece, const std::vector<AddedToken>& tokens, std::vector<Piece>& out) const {
    const std::string& text = piece.text;
    if (empty_) {
      if (!text.empty()) out.push_back(piece);
      return;
    }
    std::size_t done = 0;  // everything before this is emitted
    auto emit_text = [&](std::size_t begin, std::size_t end) {
      if (end > begin) out.push_back({text.substr(begin, end - begin), std::nullopt, piece.at_start && begin == 0});
    };
    for (std::size_t at = 0; at < text.size();) {
      std::size_t length = 0;
      std::uint32_t found = 0;
      trie_.common_prefixes(std::string_view(text).substr(at), [&](std::size_t n, std::uint32_t token) {
        length = n;
        found = token;
      });
      if (length == 0) {
        ++at;
        continue;
      }
      std::size_t start = at, stop = at + length;
      at = stop;
      const AddedToken& token = tokens[found];
      if (token.single_word) {
        bool space_before = start == 0 || !ends_with_word(std::string_view(text).substr(0, start));
        bool space_after = stop == text.size() || !starts_with_word(std::string_view(text).substr(stop));
        if (!space_before || !space_after) continue;
      }
      if (token.lstrip) start = std::max(trailing_space_begin(std::string_view(text).substr(0, start)), done);
      if (token.rstrip) {
        stop += leading_space_end(std::string_view(text).substr(stop));
        at = std::max(at, stop);
      }
      emit_text(done, start);
      out.push_back({text.substr(start, stop - start), token.id, piece.at_start && start == 0});
      done = stop;
    }
    emit_text(done, text.size());
  }

 private:
  std::vector<std::pair<std::string, std::uint32_t>> patterns_;
  PrefixTrie trie_;
  bool empty_ = true;
};

}  // namespace

class TokenizerPipeline {
 public:
  explicit TokenizerPipeline(const json& file) {
    if (!file.is_object()) throw TokenizerLoadError("the tokenizer file is not a JSON object");
    auto model = file.find("model");
    if (model == file.end()) throw TokenizerLoadError("the tokenizer file has no model");
    model_ = make_model(*model);
    if (auto it = file.find("normalizer"); it != file.end() && !it->is_null()) normalizer_ = make_normalizer(*it);
    if (auto it = file.find("pre_tokenizer"); it != file.end() && !it->is_null()) pre_tokenizer_ = make_pre_tokenizer(*it);
    if (auto it = file.find("post_processor"); it != file.end() && !it->is_null()) post_processor_ = make_post_processor(*it);
    if (auto it = file.find("decoder"); it != file.end() && !it->is_null()) decoder_ = make_decoder(*it);
    if (auto it = file.find("added_tokens"); it != file.end() && !it->is_null()) read_added_tokens(*it);
    if (auto it = file.find("truncation"); it != file.end() && !it->is_null()) read_truncation(*it);
    if (auto it = file.find("padding"); it != file.end() && !it->is_null()) read_padding(*it);
  }

  std::vector<std::uint32_t> encode(std::string_view text, bool add_special) const {
    std::vector<Piece> pieces;
    raw_matcher_.split(Piece{std::string(text), std::nullopt, true}, added_, pieces);
    std::vector<Piece> normalized;
    normalized.reserve(pieces.size());
    for (Piece& piece : pieces) {
      if (piece.id) {
        normalized.push_back(std::move(piece));
        continue;
      }
      if (normalizer_) piece.text = normalizer_->normalize(std::move(piece.text));
      normalized_matcher_.split(piece, added_, normalized);
    }
    if (pre_tokenizer_) pre_tokenizer_->pre_tokenize(normalized);
    std::vector<std::uint32_t> ids;
    ids.reserve(text.size() / 2 + 4);
    for (const Piece& piece : normalized) {
      if (piece.id) ids.push_back(*piece.id);
      else if (!piece.text.empty()) model_->tokenize(piece.text, ids);
    }
    if (truncation_) truncate(ids, add_special && post_processor_ ? post_processor_->added_count() : 0);
    if (add_special && post_processor_) post_processor_->process(ids);
    if (padding_) pad(ids);
    return ids;
  }

  std::string decode(std::span<const std::uint32_t> ids, bool skip_special) const {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (std::uint32_t id : ids) {
      const std::string* token = nullptr;
      if (auto it = added_by_id_.find(id); it != added_by_id_.end()) token = &added_[it->second].decoded;
      else token = model_->id_to_token(id);
      if (!token) continue;
      if (skip_special && special_contents_.count(*token)) continue;
      tokens.push_back(*token);
    }
    if (!decoder_) {
      std::string joined;
      for (std::size_t i = 0; i < tokens.size(); ++i) joined += (i ? " " : "") + tokens[i];
      return joined;
    }
    decoder_->decode_chain(tokens);
    std::string joined;
    for (const auto& token : tokens) joined += token;
    return joined;
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const {
    if (auto it = added_by_content_.find(token); it != added_by_content_.end()) return added_[it->second].id;
    return model_->token_to_id(token);
  }

 private:
  // Longer padding than any model takes would only turn a broken file into an exhausted memory.
  static constexpr std::size_t kMaxPadding = 1 << 20;

  struct Truncation {
    std::size_t max_length = 0;
    bool keep_end = false;  // direction Left: the start is cut off
  };
  struct Padding {
    std::optional<std::size_t> fixed;  // none: as long as the longest text, i.e. this one
    std::size_t multiple = 0;
    bool at_start = false;
    std::uint32_t pad_id = 0;
  };

  // Added tokens take the model's id where the model knows their text, and new ids after
  // the vocabulary otherwise, in the order of the file.
  void read_added_tokens(const json& list) {
    if (!list.is_array()) throw TokenizerLoadError("\"added_tokens\" is not a list");
    const auto vocab_size = static_cast<std::uint32_t>(model_->vocab_size());
    for (const json& entry : list) {
      if (!entry.is_object()) throw TokenizerLoadError("an added token is not an object");
      AddedToken token;
      token.content = required_string(entry, "content", "added token");
      token.single_word = boolean_or(entry, "single_word", false);
      token.lstrip = boolean_or(entry, "lstrip", false);
      token.rstrip = boolean_or(entry, "rstrip", false);
      token.special = boolean_or(entry, "special", false);
      token.normalized = boolean_or(entry, "normalized", !token.special);
      if (token.content.empty() || added_by_content_.count(token.content)) continue;
      if (auto id = model_->token_to_id(token.content)) {
        token.id = *id;
      } else {
        std::optional<std::uint32_t> highest;
        for (const auto& other : added_) highest = std::max(highest.value_or(0), other.id);
        token.id = !highest ? vocab_size : (*highest >= vocab_size || vocab_size == 0) ? *highest + 1 : vocab_size;
      }
      std::size_t index = added_.size();
      if (token.special) special_contents_.insert(token.content);
      if (token.normalized) {
        token.decoded = normalizer_ ? normalizer_->normalize(token.content) : token.content;
        normalized_matcher_.add(token.decoded, index);
      } else {
        token.decoded = token.content;
        raw_matcher_.add(token.content, index);
      }
      added_by_content_[token.content] = index;
      added_by_id_[token.id] = index;
      added_.push_back(std::move(token));
    }
    raw_matcher_.build();
    normalized_matcher_.build();
  }

  void read_truncation(const json& spec) {
    if (!spec.is_object()) throw TokenizerLoadError("\"truncation\" is not an object");
    Truncation truncation;
    truncation.max_length = unsigned_or(spec, "max_length", 512);
    std::string direction = optional_string(spec, "direction").value_or("Right");
    if (direction != "Right" && direction != "Left") throw TokenizerLoadError("unknown truncation direction \"" + direction + "\"");
    truncation.keep_end = direction == "Left";
    std::string strategy = optional_string(spec, "strategy").value_or("LongestFirst");
    if (strategy != "LongestFirst" && strategy != "OnlyFirst") {
      throw TokenizerLoadError("the truncation strategy \"" + strategy + "\" needs a second text");
    }
    truncation_ = truncation;
  }

  void read_padding(const json& spec) {
    if (!spec.is_object()) throw TokenizerLoadError("\"padding\" is not an object");
    Padding padding;
    auto strategy = spec.find("strategy");
    if (strategy != spec.end() && strategy->is_object() && strategy->contains("Fixed")) {
      const json& fixed = (*strategy)["Fixed"];
      if (!fixed.is_number_unsigned()) throw TokenizerLoadError("the fixed padding length is not a whole number");
      padding.fixed = fixed.get<std::size_t>();
      if (*padding.fixed > kMaxPadding) throw TokenizerLoadError("the padding length is larger than " + std::to_string(kMaxPadding));
    } else if (strategy != spec.end() && !(strategy->is_string() && *strategy == "BatchLongest")) {
      throw TokenizerLoadError("unknown padding strategy");
    }
    padding.multiple = unsigned_or(spec, "pad_to_multiple_of", 0);
    if (padding.multiple > kMaxPadding) throw TokenizerLoadError("the padding multiple is larger than " + std::to_string(kMaxPadding));
    std::string direction = optional_string(spec, "direction").value_or("Right");
    if (direction != "Right" && direction != "Left") throw TokenizerLoadError("unknown padding direction \"" + direction + "\"");
    padding.at_start = direction == "Left";
    padding.pad_id = static_cast<std::uint32_t>(unsigned_or(spec, "pad_id", 0));
    padding_ = padding;
  }

  void truncate(std::vector<std::uint32_t>& ids, std::size_t added) const {
    if (ids.size() + added <= truncation_->max_length) return;
    std::size_t keep = truncation_->max_length > added ? truncation_->max_length - added : 0;
    keep = std::min(keep, ids.size());
    if (truncation_->keep_end) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(keep));
    else ids.resize(keep);
  }

  void pad(std::vector<std::uint32_t>& ids) const {
    std::size_t target = padding_->fixed.value_or(ids.size());
    if (padding_->multiple > 0 && target % padding_->multiple != 0) target += padding_->multiple - target % padding_->multiple;
    if (ids.size() >= target) return;
    std::size_t missing = target - ids.size();
    if (padding_->at_start) ids.insert(ids.begin(), missing, padding_->pad_id);
    else ids.insert(ids.end(), missing, padding_->pad_id);
  }

  std::unique_ptr<Model> model_;
  std::unique_ptr<Normalizer> normalizer_;
  std::unique_ptr<PreTokenizer> pre_tokenizer_;
  std::unique_ptr<PostProcessor> post_processor_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<AddedToken> added_;
  TokenMap<std::size_t> added_by_content_;
  std::unordered_map<std::uint32_t, std::size_t> added_by_id_;
  std::unordered_set<std::string> special_contents_;
  AddedTokenMatcher raw_matcher_, normalized_matcher_;
  std::optional<Truncation> truncation_;
  std::optional<Padding> padding_;
};

}  // namespace detail

Tokenizer::Tokenizer(std::unique_ptr<detail::TokenizerPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::load(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto folder = fs::open_directory(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  if (!folder) return fail(folder.error().message());
  auto file = fs::open_file_beneath(folder->get(), path.filename().string(), fs::FileAccess::Read);
  if (!file) return fail(file.error().message());
  auto text = fs::read_all(file->get(), max_bytes);
  if (!text) {
    if (text.error().is(EFBIG)) return fail("the file is larger than " + std::to_string(max_bytes) + " bytes");
    return fail(text.error().message());
  }
  return parse(*text);
}

Result<Tokenizer> Tokenizer::parse(std::string_view text) {
  try {
    nlohmann::json file = nlohmann::json::parse(text);
    return Tokenizer(std::make_unique<detail::TokenizerPipeline>(file));
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string("the tokenizer file is not valid JSON: ") + error.what());
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to load the tokenizer");
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

Result<std::vector<std::uint32_t>> Tokenizer::encode(std::string_view text, SpecialTokens special) const {
  if (!utf8::is_valid(text)) return fail("the text is not valid UTF-8");
  try {
    return pipeline_->encode(text, special == SpecialTokens::Add);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to encode the text");
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

Result<std::string> Tokenizer::decode(std::span<const std::uint32_t> ids, SpecialTokensInOutput special) const {
  try {
    return pipeline_->decode(ids, special == SpecialTokensInOutput::Skip);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to decode the ids");
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const { return pipeline_->token_to_id(token); }

}  // namespace sorvane::grammar
