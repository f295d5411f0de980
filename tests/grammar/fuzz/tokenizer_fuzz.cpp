// Feeds arbitrary bytes to the tokenizer loader and, when they load, to encoding and decoding.
// The input is a tokenizer file, a NUL byte, and a text. Whatever loads must encode any text
// without crashing, refuse text that is not UTF-8, and decode whatever it encoded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "grammar/tokenizer.h"

using namespace sorvane;
using namespace sorvane::grammar;

namespace {
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "tokenizer property broken: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t split = bytes.find('\0');
  std::string_view file = bytes.substr(0, split);
  std::string_view text = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
  auto tokenizer = Tokenizer::parse(file);
  if (!tokenizer) {
    if (tokenizer.error().empty()) broken("a load error without a cause");
    return 0;
  }
  auto ids = tokenizer->encode(text);
  if (!utf8::is_valid(text)) {
    if (ids.ok()) broken("text that is not UTF-8 was encoded");
    return 0;
  }
  if (!ids) return 0;  // a file may lack an unknown token for this text: an error, not a crash
  auto plain = tokenizer->encode(text, SpecialTokens::Omit);
  if (!plain) broken("encoding failed only without special tokens");
  auto decoded = tokenizer->decode(*ids);
  if (!decoded) broken("decoding what was encoded failed");
  if (!utf8::is_valid(*decoded)) broken("decoding gave text that is not UTF-8");
  auto kept = tokenizer->decode(*ids, SpecialTokensInOutput::Keep);
  if (!kept || !utf8::is_valid(*kept)) broken("decoding with special tokens failed");
  return 0;
}
