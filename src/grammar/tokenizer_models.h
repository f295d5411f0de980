// The models of a tokenizer file: they turn one pre-tokenized piece into token ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvane::grammar::detail {

/// Hashes std::string and std::string_view alike, so maps of tokens are searched without copies.
struct TokenHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

/// A map from token text to a value, searched by string_view.
template <class V>
using TokenMap = std::unordered_map<std::string, V, TokenHash, std::equal_to<>>;

/// A model of the file's "model" section.
class Model {
 public:
  virtual ~Model() = default;
  /// Appends the ids of one non-empty piece; throws when the piece cannot be encoded.
  virtual void tokenize(std::string_view piece, std::vector<std::uint32_t>& ids) const = 0;
  virtual std::optional<std::uint32_t> token_to_id(std::string_view token) const = 0;
  virtual const std::string* id_to_token(std::uint32_t id) const = 0;
  virtual std::size_t vocab_size() const = 0;
};

/// Builds the model that `spec` declares; throws with a clear message for unknown types.
std::unique_ptr<Model> make_model(const nlohmann::json& spec);

/// A byte trie over a vocabulary that lists every entry that is a prefix of a text. Built once
/// from all its keys, with the children of each node side by side and sorted by byte.
class PrefixTrie {
 public:
  PrefixTrie() = default;
  /// Builds the trie over `entries`; where a key repeats, its last value counts. The keys are
  /// copied only as far as the trie needs them.
  explicit PrefixTrie(std::vector<std::pair<std::string_view, std::uint32_t>> entries);

  /// Calls `found(length, value)` for each key that `text` starts with, shortest first.
  template <class F>
  void common_prefixes(std::string_view text, F&& found) const {
    if (nodes_.empty()) return;
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      node = child(node, static_cast<unsigned char>(text[i]));
      if (node == kNone) return;
      if (values_[node] != kNone) found(i + 1, values_[node]);
    }
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Node {
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
  };
  std::uint32_t child(std::uint32_t node, unsigned char byte) const;
  std::vector<Node> nodes_;
  std::vector<unsigned char> labels_;
  std::vector<std::uint32_t> values_;
};

}  // namespace sorvane::grammar::detail
