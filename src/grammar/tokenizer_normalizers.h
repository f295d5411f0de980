// The normalizers of a tokenizer file: each rewrites the text of one stretch between added
// tokens before it is cut into pieces.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace sorvane::grammar::detail {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  /// The normalized form of valid UTF-8 `text`; throws when a pattern search fails.
  virtual std::string normalize(std::string text) const = 0;
};

/// Builds the normalizer that `spec` declares; throws with a clear message for unknown types.
std::unique_ptr<Normalizer> make_normalizer(const nlohmann::json& spec);

}  // namespace sorvane::grammar::detail
