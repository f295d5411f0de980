#include "base/quoted_input.h"

namespace sorvane {
namespace {

// The length of the first `limit` characters of `text` in bytes.
std::size_t excerpt_end(std::string_view text, std::size_t limit = kQuotedInputLimit) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size() && characters < limit; ++characters) {
    // Step over one character: a lead byte and its continuation bytes.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return end;
}

std::string length_note(std::string_view text) { return " (" + std::to_string(text.size()) + " bytes)"; }

}  // namespace

std::string input_excerpt(std::string_view text, std::size_t limit) {
  std::size_t end = excerpt_end(text, limit);
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "\xE2\x80\xA6" + length_note(text);
}

std::string quoted_input(std::string_view text, char mark) {
  std::size_t end = excerpt_end(text);
  std::string quote(1, mark);
  if (end >= text.size()) return quote + std::string(text) + quote;
  return quote + std::string(text.substr(0, end)) + "\xE2\x80\xA6" + quote + length_note(text);
}

}  // namespace sorvane
