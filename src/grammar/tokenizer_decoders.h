// The decoders and post-processors of a tokenizer file: decoders turn token texts back into
// text; post-processors add the special tokens around an encoded text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvane::grammar::detail {

class Decoder {
 public:
  virtual ~Decoder() = default;
  /// Rewrites the token texts in place; the final text is their concatenation.
  virtual void decode_chain(std::vector<std::string>& tokens) const = 0;
};

/// Builds the decoder that `spec` declares; throws with a clear message for unknown types.
std::unique_ptr<Decoder> make_decoder(const nlohmann::json& spec);

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  /// How many ids `process` adds to a single text.
  virtual std::size_t added_count() const = 0;
  /// Adds the special tokens of a single text around `ids`.
  virtual void process(std::vector<std::uint32_t>& ids) const = 0;
};

/// Builds the post-processor that `spec` declares; throws with a clear message for unknown types.
std::unique_ptr<PostProcessor> make_post_processor(const nlohmann::json& spec);

}  // namespace sorvane::grammar::detail
