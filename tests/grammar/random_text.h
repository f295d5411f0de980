// Seeded random texts for comparing tokenizers: mixed scripts, emoji sequences, combining
// marks, white space of every kind, control characters and the added tokens of the fixtures.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace sorvane::testing {

inline std::string random_text(std::mt19937& rng) {
  static const std::vector<std::string> kParts = {
      // words and their case forms
      "the", "The", "THE", "tion", "ing", "thereon", "Hello", "world", "an", "in", "er", "ca", "don't", "I'm",
      "naïve", "STRASSE", "straße", "İstanbul", "ΣΊΣΥΦΟΣ", "x", "xyz", "axyz", "xyz_", "ﬁne", "Ǆemal",
      // white space
      " ", " ", " ", "  ", "   ", "\t", "\n", "\r\n", "\r", "\u3000", "\u00a0", "\u2009", "\u200b", "\u2028",
      // punctuation and symbols
      ".", ",", "!", "?", "'", "\"", "-", "--", "(", ")", "[", "]", "|", "_", "/", "\\", "#", "@", "…", "—", "«",
      "»", "¿", "¡", "€", "™", "∑", "°", "§", "“", "”", "‘", "’", "・", "。", "、", "《",
      // digits of several kinds
      "0", "1", "42", "2024", "3.14", "١٢٣", "३", "３", "²", "½", "Ⅻ", "①",
      // scripts
      "é", "à", "ç", "Ü", "ñ", "ø", "ł", "ő", "e\u0301", "a\u0308", "n\u0303", "o\u0302\u0323", "A\u030a",
      "α", "βγ", "Ωμέγα", "ἀρχή", "привет", "Ёлка", "中文", "日本語", "漢字", "你好", "한국어", "안녕", "ᄀ",
      "مرحبا", "العربية", "नमस्ते", "क्ष", "हिन्दी", "ภาษาไทย", "עברית", "ქართ", "ሰላም", "ꙮ",
      // compatibility forms
      "Ａ", "ＡＢ", "ｗｏｒｄ", "ｶﾀｶﾅ", "𝐀𝐁𝐂", "𝓏", "㈱", "㎏", "ﬀ", "Ⓐ",
      // emoji and their sequences
      "😀", "👍", "👍🏽", "👨‍👩‍👧", "🇫🇷", "🏳️‍🌈", "❤️", "1️⃣", "🤖", "✨",
      // combining marks alone and stacked
      "\u0301", "\u0308\u0301", "\u20dd", "a\u0300\u0301\u0302\u0303",
      // control and format characters
      std::string("\0", 1), "\x01", "\x07", "\x1b", "\x1f", "\x7f", "\u0085", "\u009f", "\ufeff", "\u200d",
      "\u202e", "\ufffd",
      // added tokens of the fixtures
      "</s>", "<pad>", "<unk>", "<extra_id_0>", "<extra_id_7>", "<extra_id_99>", "<s>", "<mask>", " <mask>",
      "<sep>", "<sep> ", "[MASK]", "[CLS]", "[SEP]", "[UNK]", "[[note]]", "[[note]]  ", "<|endoftext|>", "<0x41>",
      "▁", "▁▁", "##", "</w>"};
  std::uniform_int_distribution<std::size_t> count(0, 40);
  std::uniform_int_distribution<std::size_t> part(0, kParts.size() - 1);
  std::uniform_int_distribution<int> coin(0, 9);
  std::string text;
  std::size_t n = count(rng);
  for (std::size_t i = 0; i < n; ++i) {
    text += kParts[part(rng)];
    // Often a space between parts, as prose has.
    if (coin(rng) < 4) text += ' ';
  }
  return text;
}

}  // namespace sorvane::testing
