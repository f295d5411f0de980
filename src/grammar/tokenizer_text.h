// The Unicode rules that a tokenizer file's components are defined by: code points of UTF-8
// text, character classes, normalization forms, lower-casing and grapheme clusters (ICU).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::grammar::detail {

/// Byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
inline std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

/// The code point at `i` of valid UTF-8 text; `i` moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

/// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

/// `bytes` as text, each ill-formed part replaced by U+FFFD the way the decoders of the
/// reference library do it (one replacement per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view bytes);

bool is_white_space(char32_t c);     // White_Space
bool is_alphanumeric(char32_t c);    // Alphabetic or a number (Nd, Nl, No)
bool is_numeric(char32_t c);         // Nd, Nl, No
bool is_punctuation(char32_t c);     // ASCII punctuation or any P* category
bool is_word_character(char32_t c);  // the \w class: Alphabetic, marks, Nd, Pc, Join_Control
bool is_mark(char32_t c);            // Mn, Mc, Me
bool is_nonspacing_mark(char32_t c); // Mn, what stripping accents removes
bool is_control(char32_t c);         // any C* category (the BERT cleaner's "control")
bool is_chinese_character(char32_t c);

enum class NormalForm { NFC, NFD, NFKC, NFKD };

/// `text` in the given Unicode normalization form.
std::string normalize_form(std::string_view text, NormalForm form);

/// Each code point mapped to its full lower case on its own (no context, so a final sigma
/// stays σ), as the tokenizer's Lowercase normalizer does.
std::string lowercase_each(std::string_view text);

/// Byte offsets where extended grapheme clusters of `text` end, the last being text.size().
std::vector<std::size_t> grapheme_ends(std::string_view text);

}  // namespace sorvane::grammar::detail
