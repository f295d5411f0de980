// Our tokenizer against the reference library: the same tokenizer files, the same texts and id
// lists, the same answers. The reference runs under Node from the page's test dependencies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "grammar/random_text.h"
#include "grammar/tokenizer.h"
#include "support/temp_home.h"

namespace sorvane::grammar {
namespace {

using nlohmann::json;

const std::filesystem::path kFixtures = SORVANE_TOKENIZER_FIXTURES;
const std::filesystem::path kReference = SORVANE_REFERENCE_TOKENIZER;
constexpr int kRandomTexts = 2500;

std::string escaped(const std::string& text) { return json(text).dump(); }

std::string ids_text(const json& ids) { return ids.dump(); }

// The fixed texts every file is checked with, besides the random ones.
std::vector<std::string> edge_texts() {
  std::string sentence;
  while (sentence.size() < 1000) sentence += "The quick brown fox, naïve as ever, jumps over 13 lazy dogs — 中文 😀! ";
  return {"", " ", "   ", "\t\n", "a", "hello world", "  leading and trailing  ", "double  space", "x y",
          "Fix the grammar: she go to school yesterday.", "</s>", "</s></s>", "a</s>b", "<extra_id_3> filled",
          "<mask>", "text <mask> text", "<sep>", "[MASK]here", "xyz", "xyz xyz", "axyz", "ＡＢ", "[[note]]   tail",
          "ab\r\ncd", "e\u0301t\u0301e\u0301", "👨‍👩‍👧👍🏽", std::string("nul\0byte", 8), sentence};
}

struct Comparison {
  std::vector<std::string> texts;
  std::vector<std::vector<std::uint32_t>> id_lists;
};

json run_reference(const std::filesystem::path& tokenizer_file, const Comparison& input,
                   const std::filesystem::path& folder) {
  json inputs = {{"texts", input.texts}, {"ids", input.id_lists}};
  std::filesystem::path in = folder / "inputs.json", out = folder / "outputs.json";
  std::ofstream(in) << inputs.dump();
  std::string command = "node '" + kReference.string() + "' '" + tokenizer_file.string() + "' '" + in.string() +
                        "' '" + out.string() + "'";
  int status = std::system(command.c_str());
  if (status != 0) {
    ADD_FAILURE() << "the reference tokenizer did not run (" << command << "): status " << status;
    return json();
  }
  std::ifstream stream(out);
  return json::parse(stream);
}

class TokenizerReferenceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TokenizerReferenceTest, encodes_and_decodes_like_the_reference_library) {
  const std::filesystem::path file = kFixtures / GetParam();
  auto tokenizer = Tokenizer::load(file);
  ASSERT_TRUE(tokenizer.ok()) << tokenizer.error();

  Comparison input;
  input.texts = edge_texts();
  std::mt19937 rng(20260101u + static_cast<unsigned>(std::hash<std::string>{}(GetParam()) % 1000));
  for (int i = 0; i < kRandomTexts; ++i) input.texts.push_back(testing::random_text(rng));

  // Decoding is compared on our own encodings (equal to the reference's when encoding
  // matches) and on random id lists, special and unknown ids included.
  std::vector<std::vector<std::uint32_t>> ours, ours_plain;
  for (const auto& text : input.texts) {
    auto ids = tokenizer->encode(text);
    auto plain = tokenizer->encode(text, SpecialTokens::Omit);
    ASSERT_TRUE(ids.ok() && plain.ok()) << escaped(text) << ": " << (ids.ok() ? plain.error() : ids.error());
    ours.push_back(*ids);
    ours_plain.push_back(*plain);
    input.id_lists.push_back(*ids);
  }
  std::uniform_int_distribution<std::uint32_t> any_id(0, 33000), length(0, 30);
  for (int i = 0; i < 500; ++i) {
    std::vector<std::uint32_t> ids(length(rng));
    for (auto& id : ids) id = any_id(rng) % (i % 2 ? 300 : 33000);
    input.id_lists.push_back(ids);
  }

  testing::TempHome scratch;
  json reference = run_reference(file, input, scratch.path());
  ASSERT_TRUE(reference.is_object());

  int mismatches = 0;
  auto report = [&](const std::string& what, const std::string& detail) {
    if (++mismatches <= 8) ADD_FAILURE() << what << "\n" << detail;
  };
  for (std::size_t i = 0; i < input.texts.size(); ++i) {
    json expected = reference["encoded"][i], expected_plain = reference["encodedPlain"][i];
    if (json(ours[i]) != expected) {
      report("encoding differs", "text " + escaped(input.texts[i]) + "\n  ours      " + ids_text(json(ours[i])) +
                                     "\n  reference " + ids_text(expected));
    }
    if (json(ours_plain[i]) != expected_plain) {
      report("encoding without special tokens differs", "text " + escaped(input.texts[i]) + "\n  ours      " +
                                                            ids_text(json(ours_plain[i])) + "\n  reference " +
                                                            ids_text(expected_plain));
    }
  }
  for (std::size_t i = 0; i < input.id_lists.size(); ++i) {
    auto skipped = tokenizer->decode(input.id_lists[i]);
    auto kept = tokenizer->decode(input.id_lists[i], SpecialTokensInOutput::Keep);
    ASSERT_TRUE(skipped.ok() && kept.ok());
    std::string ids = ids_text(json(input.id_lists[i]));
    if (*skipped != reference["decoded"][i].get<std::string>()) {
      report("decoding differs", "ids " + ids + "\n  ours      " + escaped(*skipped) + "\n  reference " +
                                     reference["decoded"][i].dump());
    }
    if (*kept != reference["decodedKept"][i].get<std::string>()) {
      report("decoding with special tokens differs", "ids " + ids + "\n  ours      " + escaped(*kept) +
                                                         "\n  reference " + reference["decodedKept"][i].dump());
    }
  }
  EXPECT_EQ(mismatches, 0) << "differences in " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(TokenizerFiles, TokenizerReferenceTest,
                         ::testing::Values("t5_unigram.json", "byte_fallback_unigram.json",
                                           "metaspace_first_unigram.json", "split_chain_unigram.json",
                                           "byte_level_bpe.json", "fuse_unk_bpe.json", "byte_fallback_bpe.json",
                                           "suffix_bpe.json", "wordpiece_bert.json",
                                           "byte_level_normalizer_bpe.json"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace sorvane::grammar
