#include "grammar/tokenizer_models.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <queue>

#include "grammar/tokenizer_json.h"
#include "grammar/tokenizer_text.h"

namespace sorvane::grammar::detail {

using nlohmann::json;

// --- PrefixTrie ---------------------------------------------------------------------------

PrefixTrie::PrefixTrie(std::vector<std::pair<std::string_view, std::uint32_t>> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t bytes = 0;
  for (const auto& entry : entries) bytes += entry.first.size();
  nodes_.reserve(bytes + 1);
  labels_.reserve(bytes + 1);
  values_.reserve(bytes + 1);
  nodes_.push_back({});
  labels_.push_back(0);
  values_.push_back(kNone);
  // Each pending node owns the sorted entries [begin, end) that share its first `depth` bytes.
  struct Pending {
    std::uint32_t node;
    std::size_t begin, end, depth;
  };
  std::vector<Pending> pending{{0, 0, entries.size(), 0}};
  while (!pending.empty()) {
    Pending work = pending.back();
    pending.pop_back();
    std::size_t i = work.begin;
    // Keys that end here sort first; the last of them is the latest in file order.
    while (i < work.end && entries[i].first.size() == work.depth) values_[work.node] = entries[i++].second;
    nodes_[work.node].first_child = static_cast<std::uint32_t>(nodes_.size());
    std::size_t groups_begin = pending.size();
    while (i < work.end) {
      unsigned char byte = static_cast<unsigned char>(entries[i].first[work.depth]);
      std::size_t j = i;
      while (j < work.end && static_cast<unsigned char>(entries[j].first[work.depth]) == byte) ++j;
      auto child = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back({});
      labels_.push_back(byte);
      values_.push_back(kNone);
      pending.push_back({child, i, j, work.depth + 1});
      i = j;
    }
    nodes_[work.node].child_count = static_cast<std::uint32_t>(pending.size() - groups_begin);
  }
}

std::uint32_t PrefixTrie::child(std::uint32_t node, unsigned char byte) const {
  const Node& n = nodes_[node];
  const unsigned char* first = labels_.data() + n.first_child;
  const unsigned char* last = first + n.child_count;
  if (n.child_count > 8) {
    const unsigned char* found = std::lower_bound(first, last, byte);
    return found != last && *found == byte ? static_cast<std::uint32_t>(found - labels_.data()) : kNone;
  }
  for (const unsigned char* p = first; p != last; ++p) {
    if (*p == byte) return static_cast<std::uint32_t>(p - labels_.data());
  }
  return kNone;
}

namespace {

std::string byte_token(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "<0x%02X>", byte);
  return text;
}

// A vocabulary from token text to id; a repeated token keeps its last id, as a map built
// in file order does.
class Vocabulary {
 public:
  void add(std::string token, std::uint32_t id) {
    auto [it, inserted] = ids_.try_emplace(std::move(token), id);
    if (!inserted) it->second = id;
    if (id >= tokens_.size()) tokens_.resize(static_cast<std::size_t>(id) + 1, nullptr);
    tokens_[id] = &it->first;
  }
  std::optional<std::uint32_t> find(std::string_view token) const {
    auto it = ids_.find(token);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  const std::string* token(std::uint32_t id) const { return id < tokens_.size() ? tokens_[id] : nullptr; }
  std::size_t size() const { return ids_.size(); }

 private:
  TokenMap<std::uint32_t> ids_;
  std::vector<const std::string*> tokens_;
};

// --- Unigram -------------------------------------------------------------------------------

constexpr double kUnknownPenalty = 10.0;

class UnigramModel final : public Model {
 public:
  explicit UnigramModel(const json& spec) {
    const json& vocab = required_array(spec, "vocab", "Unigram model");
    if (vocab.empty()) throw TokenizerLoadError("the Unigram vocabulary is empty");
    pieces_.reserve(vocab.size());
    scores_.reserve(vocab.size());
    for (const json& entry : vocab) {
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) {
        throw TokenizerLoadError("a Unigram vocabulary entry is not a [piece, score] pair");
      }
      pieces_.push_back(entry[0].get<std::string>());
      scores_.push_back(entry[1].get<double>());
    }
    std::vector<std::pair<std::string_view, std::uint32_t>> keys;
    keys.reserve(pieces_.size());
    ids_.reserve(pieces_.size());
    for (std::uint32_t id = 0; id < pieces_.size(); ++id) {
      auto [it, inserted] = ids_.try_emplace(pieces_[id], id);
      if (!inserted) it->second = id;
      keys.emplace_back(pieces_[id], id);
      min_score_ = std::min(min_score_, scores_[id]);
    }
    trie_ = PrefixTrie(std::move(keys));
    auto unk = spec.find("unk_id");
    if (unk != spec.end() && !unk->is_null()) {
      if (!unk->is_number_unsigned()) throw TokenizerLoadError("\"unk_id\" is not a whole number");
      std::uint64_t id = unk->get<std::uint64_t>();
      if (id >= pieces_.size()) throw TokenizerLoadError("the Unigram unknown-token id is not in the vocabulary");
      unk_id_ = static_cast<std::uint32_t>(id);
    }
    byte_fallback_ = boolean_or(spec, "byte_fallback", false);
  }

  void tokenize(std::string_view text, std::vector<std::uint32_t>& ids) const override {
    for (const auto& piece : best_pieces(text)) {
      auto found = ids_.find(piece);
      if (found != ids_.end()) {
        ids.push_back(found->second);
        continue;
      }
      if (byte_fallback_ && fall_back_to_bytes(piece, ids)) continue;
      if (!unk_id_) throw std::runtime_error("an unknown piece was found but the model has no unknown token");
      ids.push_back(*unk_id_);
    }
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override {
    auto it = ids_.find(token);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  const std::string* id_to_token(std::uint32_t id) const override { return id < pieces_.size() ? &pieces_[id] : nullptr; }
  std::size_t vocab_size() const override { return pieces_.size(); }

 private:
  struct BestPath {
    double score = 0;
    std::size_t starts_at = 0;
    std::uint32_t id = 0;
    bool reached = false;
  };

  bool fall_back_to_bytes(const std::string& piece, std::vector<std::uint32_t>& ids) const {
    std::size_t mark = ids.size();
    for (char ch : piece) {
      auto found = ids_.find(byte_token(static_cast<unsigned char>(ch)));
      if (found == ids_.end()) {
        ids.resize(mark);
        return false;
      }
      ids.push_back(found->second);
    }
    return true;
  }

  // The best segmentation by the sum of piece scores; a code point that no piece of its own
  // length covers is an unknown piece, and runs of unknown pieces are fused into one.
  std::vector<std::string> best_pieces(std::string_view text) const {
    const double unk_score = min_score_ - kUnknownPenalty;
    std::vector<BestPath> best(text.size() + 1);
    best[0].reached = true;
    for (std::size_t start = 0; start < text.size();) {
      const double here = best[start].score;
      const std::size_t char_length = utf8_length(static_cast<unsigned char>(text[start]));
      bool has_single = false;
      trie_.common_prefixes(text.substr(start), [&](std::size_t length, std::uint32_t id) {
        BestPath& target = best[start + length];
        double candidate = here + scores_[id];
        if (!target.reached || candidate > target.score) {
          target = {candidate, start, id, true};
        }
        if (length == char_length) has_single = true;
      });
      if (!has_single) {
        if (!unk_id_) throw std::runtime_error("an unknown piece was found but the model has no unknown token");
        BestPath& target = best[start + char_length];
        double candidate = here + unk_score;
        if (!target.reached || candidate > target.score) target = {candidate, start, *unk_id_, true};
      }
      start += char_length;
    }
    std::vector<std::string> pieces;
    std::string unknown_run;
    bool in_unknown = false;
    for (std::size_t end = text.size(); end > 0;) {
      const BestPath& node = best[end];
      std::string_view piece = text.substr(node.starts_at, end - node.starts_at);
      if (unk_id_ && node.id == *unk_id_) {
        unknown_run.insert(0, piece);
        in_unknown = true;
      } else {
        if (in_unknown) {
          pieces.push_back(std::move(unknown_run));
          unknown_run.clear();
          in_unknown = false;
        }
        pieces.emplace_back(piece);
      }
      end = node.starts_at;
    }
    if (in_unknown) pieces.push_back(std::move(unknown_run));
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
  }

  std::vector<std::string> pieces_;
  std::vector<double> scores_;
  TokenMap<std::uint32_t> ids_;
  PrefixTrie trie_;
  double min_score_ = std::numeric_limits<double>::infinity();
  std::optional<std::uint32_t> unk_id_;
  bool byte_fallback_ = false;
};

// --- BPE -----------------------------------------------------------------------------------

Vocabulary read_vocab_object(const json& spec, const char* what) {
  auto it = spec.find("vocab");
  if (it == spec.end() || !it->is_object()) throw TokenizerLoadError(std::string("the ") + what + " has no vocabulary");
  Vocabulary vocab;
  for (const auto& [token, id] : it->items()) {
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xFFFFFFFEull) {
      throw TokenizerLoadError(std::string("the ") + what + " vocabulary holds an id that is not a whole number");
    }
    vocab.add(token, static_cast<std::uint32_t>(id.get<std::uint64_t>()));
  }
  return vocab;
}

class BpeModel final : public Model {
 public:
  explicit BpeModel(const json& spec) : vocab_(read_vocab_object(spec, "BPE model")) {
    auto dropout = spec.find("dropout");
    if (dropout != spec.end() && !dropout->is_null()) {
      if (!dropout->is_number() || dropout->get<double>() < 0 || dropout->get<double>() > 1) {
        throw TokenizerLoadError("the BPE dropout is not between 0 and 1");
      }
      if (dropout->get<double>() > 0) throw TokenizerLoadError("BPE dropout is not supported: it makes encoding random");
    }
    unk_token_ = optional_string(spec, "unk_token");
    prefix_ = optional_string(spec, "continuing_subword_prefix");
    suffix_ = optional_string(spec, "end_of_word_suffix");
    fuse_unk_ = boolean_or(spec, "fuse_unk", false);
    byte_fallback_ = boolean_or(spec, "byte_fallback", false);
    ignore_merges_ = boolean_or(spec, "ignore_merges", false);
    const json& merges = required_array(spec, "merges", "BPE model");
    std::size_t prefix_length = prefix_ ? prefix_->size() : 0;
    merges_.reserve(merges.size());
    for (std::size_t rank = 0; rank < merges.size(); ++rank) {
      std::string left, right;
      const json& merge = merges[rank];
      if (merge.is_string()) {
        const std::string& line = merge.get_ref<const std::string&>();
        auto space = line.find(' ');
        if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos) {
          throw TokenizerLoadError("BPE merge " + std::to_string(rank + 1) + " is not two tokens");
        }
        left = line.substr(0, space);
        right = line.substr(space + 1);
      } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
        left = merge[0].get<std::string>();
        right = merge[1].get<std::string>();
      } else {
        throw TokenizerLoadError("BPE merge " + std::to_string(rank + 1) + " is not two tokens");
      }
      auto left_id = vocab_.find(left);
      auto right_id = vocab_.find(right);
      if (!left_id) throw TokenizerLoadError("BPE merge token \"" + left + "\" is not in the vocabulary");
      if (!right_id) throw TokenizerLoadError("BPE merge token \"" + right + "\" is not in the vocabulary");
      if (right.size() < prefix_length) throw TokenizerLoadError("BPE merge token \"" + right + "\" lacks the subword prefix");
      std::string merged = left + right.substr(prefix_length);
      auto merged_id = vocab_.find(merged);
      if (!merged_id) throw TokenizerLoadError("BPE merge token \"" + merged + "\" is not in the vocabulary");
      merges_[pair_key(*left_id, *right_id)] = {static_cast<std::uint32_t>(rank), *merged_id};
    }
  }

  void tokenize(std::string_view piece, std::vector<std::uint32_t>& ids) const override {
    if (ignore_merges_) {
      if (auto id = vocab_.find(piece)) {
        ids.push_back(*id);
        return;
      }
    }
    std::vector<std::uint32_t> symbols = initial_symbols(piece);
    merge_all(symbols);
    ids.insert(ids.end(), symbols.begin(), symbols.end());
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override { return vocab_.find(token); }
  const std::string* id_to_token(std::uint32_t id) const override { return vocab_.token(id); }
  std::size_t vocab_size() const override { return vocab_.size(); }

 private:
  struct Merge {
    std::uint32_t rank;
    std::uint32_t new_id;
  };
  static std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (static_cast<std::uint64_t>(a) << 32) | b; }

  std::uint32_t unk_id() const {
    auto id = vocab_.find(*unk_token_);
    if (!id) throw std::runtime_error("the unknown token \"" + *unk_token_ + "\" is not in the vocabulary");
    return *id;
  }

  std::vector<std::uint32_t> initial_symbols(std::string_view word) const {
    std::vector<std::uint32_t> symbols;
    // An unknown symbol waits until the next known one, so that a run of them can be fused.
    bool unknown_waiting = false;
    std::uint32_t unknown = 0;
    for (std::size_t i = 0; i < word.size();) {
      std::size_t begin = i;
      next_code_point(word, i);
      std::string symbol(word.substr(begin, i - begin));
      if (begin != 0 && prefix_) symbol = *prefix_ + symbol;
      if (i == word.size() && suffix_) symbol += *suffix_;
      if (auto id = vocab_.find(symbol)) {
        if (unknown_waiting) symbols.push_back(unknown);
        unknown_waiting = false;
        symbols.push_back(*id);
        continue;
      }
      if (byte_fallback_) {
        std::vector<std::uint32_t> bytes;
        for (char ch : symbol) {
          auto id = vocab_.find(byte_token(static_cast<unsigned char>(ch)));
          if (!id) break;
          bytes.push_back(*id);
        }
        if (bytes.size() == symbol.size()) {
          symbols.insert(symbols.end(), bytes.begin(), bytes.end());
          continue;
        }
      }
      if (unk_token_) {
        if (unknown_waiting && fuse_unk_) continue;
        if (unknown_waiting) symbols.push_back(unknown);
        unknown = unk_id();
        unknown_waiting = true;
      }
    }
    if (unknown_waiting) symbols.push_back(unknown);
    return symbols;
  }

  // Applies the merges lowest rank first (leftmost first among equal ranks) until none applies.
  void merge_all(std::vector<std::uint32_t>& ids) const {
    const std::size_t n = ids.size();
    if (n < 2) return;
    std::vector<std::ptrdiff_t> prev(n), next(n);
    std::vector<bool> removed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      prev[i] = static_cast<std::ptrdiff_t>(i) - 1;
      next[i] = i + 1 < n ? static_cast<std::ptrdiff_t>(i + 1) : -1;
    }
    struct Candidate {
      std::uint32_t rank;
      std::size_t pos;
      std::uint32_t new_id;
      bool operator>(const Candidate& other) const { return rank != other.rank ? rank > other.rank : pos > other.pos; }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      auto it = merges_.find(pair_key(ids[i], ids[i + 1]));
      if (it != merges_.end()) queue.push({it->second.rank, i, it->second.new_id});
    }
    while (!queue.empty()) {
      Candidate top = queue.top();
      queue.pop();
      if (removed[top.pos] || next[top.pos] < 0) continue;
      auto right = static_cast<std::size_t>(next[top.pos]);
      auto it = merges_.find(pair_key(ids[top.pos], ids[right]));
      if (it == merges_.end() || it->second.new_id != top.new_id) continue;
      ids[top.pos] = top.new_id;
      removed[right] = true;
      next[top.pos] = next[right];
      if (next[right] >= 0) prev[static_cast<std::size_t>(next[right])] = static_cast<std::ptrdiff_t>(top.pos);
      if (prev[top.pos] >= 0) {
        auto left = static_cast<std::size_t>(prev[top.pos]);
        auto merge = merges_.find(pair_key(ids[left], ids[top.pos]));
        if (merge != merges_.end()) queue.push({merge->second.rank, left, merge->second.new_id});
      }
      if (next[top.pos] >= 0) {
        auto merge = merges_.find(pair_key(ids[top.pos], ids[static_cast<std::size_t>(next[top.pos])]));
        if (merge != merges_.end()) queue.push({merge->second.rank, top.pos, merge->second.new_id});
      }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!removed[i]) ids[kept++] = ids[i];
    }
    ids.resize(kept);
  }

  Vocabulary vocab_;
  std::unordered_map<std::uint64_t, Merge> merges_;
  std::optional<std::string> unk_token_, prefix_, suffix_;
  bool fuse_unk_ = false, byte_fallback_ = false, ignore_merges_ = false;
};

// --- WordPiece and WordLevel ---------------------------------------------------------------

class WordPieceModel final : public Model {
 public:
  explicit WordPieceModel(const json& spec) : vocab_(read_vocab_object(spec, "WordPiece model")) {
    unk_token_ = optional_string(spec, "unk_token").value_or("[UNK]");
    prefix_ = optional_string(spec, "continuing_subword_prefix").value_or("##");
    max_chars_ = unsigned_or(spec, "max_input_chars_per_word", 100);
  }

  void tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const override {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < word.size();) next_code_point(word, i), ++chars;
    if (chars > max_chars_) {
      ids.push_back(unk_id());
      return;
    }
    std::vector<std::uint32_t> pieces;
    for (std::size_t start = 0; start < word.size();) {
      std::size_t end = word.size();
      std::optional<std::uint32_t> found;
      while (start < end) {
        std::string candidate(word.substr(start, end - start));
        if (start > 0) candidate = prefix_ + candidate;
        if ((found = vocab_.find(candidate))) break;
        // Step back over the last code point of the candidate.
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(word[back]) & 0xC0) == 0x80) --back;
        end = back;
      }
      if (!found) {
        ids.push_back(unk_id());
        return;
      }
      pieces.push_back(*found);
      start = end;
    }
    ids.insert(ids.end(), pieces.begin(), pieces.end());
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override { return vocab_.find(token); }
  const std::string* id_to_token(std::uint32_t id) const override { return vocab_.token(id); }
  std::size_t vocab_size() const override { return vocab_.size(); }

 private:
  std::uint32_t unk_id() const {
    auto id = vocab_.find(unk_token_);
    if (!id) throw std::runtime_error("the unknown token \"" + unk_token_ + "\" is not in the vocabulary");
    return *id;
  }
  Vocabulary vocab_;
  std::string unk_token_, prefix_;
  std::uint64_t max_chars_ = 100;
};

class WordLevelModel final : public Model {
 public:
  explicit WordLevelModel(const json& spec) : vocab_(read_vocab_object(spec, "WordLevel model")) {
    unk_token_ = optional_string(spec, "unk_token").value_or("<unk>");
  }
  void tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const override {
    if (auto id = vocab_.find(word)) {
      ids.push_back(*id);
      return;
    }
    auto unk = vocab_.find(unk_token_);
    if (!unk) throw std::runtime_error("the unknown token \"" + unk_token_ + "\" is not in the vocabulary");
    ids.push_back(*unk);
  }
  std::optional<std::uint32_t> token_to_id(std::string_view token) const override { return vocab_.find(token); }
  const std::string* id_to_token(std::uint32_t id) const override { return vocab_.token(id); }
  std::size_t vocab_size() const override { return vocab_.size(); }

 private:
  Vocabulary vocab_;
  std::string unk_token_;
};

}  // namespace

std::unique_ptr<Model> make_model(const json& spec) {
  std::string type = component_type(spec, "model");
  if (type == "Unigram") return std::make_unique<UnigramModel>(spec);
  if (type == "BPE") return std::make_unique<BpeModel>(spec);
  if (type == "WordPiece") return std::make_unique<WordPieceModel>(spec);
  if (type == "WordLevel") return std::make_unique<WordLevelModel>(spec);
  unknown_component("model", type);
}

}  // namespace sorvane::grammar::detail
