#include "base/quoted_input.h"

#include "base/utf8.h"

namespace sorvane {

std::string quoted_input(std::string_view text, char mark) {
  std::size_t end = 0;
  std::size_t characters = 0;
  while (end < text.size() && characters < kQuotedInputLimit) {
    // Step over one character: a lead byte and its continuation bytes.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  std::string quote(1, mark);
  if (end >= text.size()) return quote + utf8::lossy(text) + quote;
  return quote + utf8::lossy(text.substr(0, end)) + "\xE2\x80\xA6" + quote + " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace sorvane
