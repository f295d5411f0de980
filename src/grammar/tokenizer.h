// A tokenizer for transformer models, loaded from the model's `tokenizer.json`: the
// normalizers, pre-tokenizers, model, post-processor, decoder and added tokens that the file
// declares, with the reference library's results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane::grammar {

namespace detail {
class TokenizerPipeline;
}

/// Whether encoding adds the special tokens of the file's post-processing, and whether decoding
/// keeps the special tokens it meets.
enum class SpecialTokens { Add, Omit };
enum class SpecialTokensInOutput { Skip, Keep };

/// A loaded tokenizer. Encoding and decoding are read-only and may run on several threads.
class Tokenizer {
 public:
  /// The largest tokenizer file that `load` reads unless told otherwise.
  static constexpr std::uint64_t kDefaultMaxFileBytes = 64ull << 20;

  /// Reads and parses the tokenizer file at `path` (a regular file of at most `max_bytes`).
  /// The error is the cause alone, such as "No such file or directory" or
  /// "unknown normalizer type \"Foo\"".
  static Result<Tokenizer> load(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultMaxFileBytes);

  /// Parses the text of a tokenizer file.
  static Result<Tokenizer> parse(std::string_view json);

  /// The token ids of `text` (UTF-8), with the special tokens of the post-processing unless
  /// told to omit them.
  Result<std::vector<std::uint32_t>> encode(std::string_view text, SpecialTokens special = SpecialTokens::Add) const;

  /// The text of `ids` through the file's decoder; ids that name no token are passed over.
  Result<std::string> decode(std::span<const std::uint32_t> ids,
                             SpecialTokensInOutput special = SpecialTokensInOutput::Skip) const;

  /// The id of a token (added tokens first, then the model's vocabulary).
  std::optional<std::uint32_t> token_to_id(std::string_view token) const;

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

 private:
  explicit Tokenizer(std::unique_ptr<detail::TokenizerPipeline> pipeline);
  std::unique_ptr<detail::TokenizerPipeline> pipeline_;
};

}  // namespace sorvane::grammar
