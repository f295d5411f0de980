// The pre-tokenizers of a tokenizer file: they cut normalized text into the pieces that the
// model encodes one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvane::grammar::detail {

/// One piece of the text on its way to the model. An added token found in the text carries its
/// id and is never cut or normalized again.
struct Piece {
  std::string text;
  std::optional<std::uint32_t> id;
  bool at_start = false;  // begins where the original text begins
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  /// Cuts every piece without an id; pieces that end up empty are dropped.
  virtual void pre_tokenize(std::vector<Piece>& pieces) const = 0;
};

/// Builds the pre-tokenizer that `spec` declares; throws with a clear message for unknown types.
std::unique_ptr<PreTokenizer> make_pre_tokenizer(const nlohmann::json& spec);

/// How the space marker of Metaspace is put in front of a piece.
enum class PrependScheme { Always, First, Never };

/// The Metaspace settings shared by the pre-tokenizer and the decoder of that name.
struct MetaspaceSettings {
  std::string replacement = "\xE2\x96\x81";  // U+2581
  char32_t replacement_char = 0x2581;
  PrependScheme prepend = PrependScheme::Always;
  bool split = true;
};
MetaspaceSettings read_metaspace(const nlohmann::json& spec);

/// The printable character that stands for each byte in byte-level vocabularies.
const std::vector<char32_t>& byte_level_chars();

}  // namespace sorvane::grammar::detail
