// An installed grammar model folder for the engine's tests: the generated T5-like tokenizer,
// the real ONNX Runtime library (linked, not copied), a tiny encoder-decoder pair written by
// Debian's python3-onnx, and `version.txt`.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "grammar/grammar_engine.h"
#include "grammar/model_release.h"
#include "grammar/release_fixture.h"
#include "grammar/tokenizer.h"

namespace sorvane::testing {

/// What the generated decoder does (see make_grammar_models.py).
struct ModelKind {
  std::string kind = "copy";
  /// Input tokens the copy decoder passes over; -1: the instruction's tokens.
  int skip = -1;
  /// Token replacements of the copy decoder.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> map;
  /// The token of the constant decoder.
  std::uint32_t token = 5;
};

inline constexpr std::uint32_t kTokenizerVocabulary = 32100;

inline std::filesystem::path tokenizer_fixture() {
  return std::filesystem::path(SORVANE_TOKENIZER_FIXTURES) / "t5_unigram.json";
}

/// The test tokenizer, loaded once.
inline const grammar::Tokenizer& test_tokenizer() {
  static auto* tokenizer = new grammar::Tokenizer(grammar::Tokenizer::load(tokenizer_fixture()).value());
  return *tokenizer;
}

/// The number of tokens of the instruction when a sentence follows it.
inline int instruction_tokens() {
  return static_cast<int>(test_tokenizer().encode("Fix the grammar:", grammar::SpecialTokens::Omit)->size());
}

/// The release the folders below satisfy: only the names and the tag matter once installed.
inline grammar::GrammarRelease engine_release() {
  grammar::GrammarRelease release;
  release.base_url = "https://127.0.0.1:9/release";
  release.model_tag = kTestTag;
  for (auto name : {grammar::kEncoderFile, grammar::kDecoderFile, grammar::kTokenizerFile}) {
    release.grammar_files.push_back({std::string(name), std::string(64, 'a'), 1});
  }
  release.grammar_files.push_back({kRuntimeName, std::string(64, 'a'), 1});
  return release;
}

/// Writes the two model files of `kind` into `folder`; fails the test when python fails.
inline void write_models(const std::filesystem::path& folder, const ModelKind& kind) {
  std::string map;
  for (auto [from, to] : kind.map) map += (map.empty() ? "" : ",") + std::to_string(from) + ":" + std::to_string(to);
  int skip = kind.skip < 0 ? instruction_tokens() : kind.skip;
  std::string command = "/usr/bin/python3 '" + std::string(SORVANE_GRAMMAR_MODEL_MAKER) + "' '" + folder.string() +
                        "' --vocab " + std::to_string(kTokenizerVocabulary) + " --kind " + kind.kind + " --skip " +
                        std::to_string(skip) + " --token " + std::to_string(kind.token) +
                        (map.empty() ? "" : " --map " + map);
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

/// Makes `folder` an installed model folder with the decoder of `kind`.
inline void install_model(const std::filesystem::path& folder, const ModelKind& kind = {}) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(tokenizer_fixture(), folder / grammar::kTokenizerFile,
                             std::filesystem::copy_options::overwrite_existing);
  std::error_code ignored;
  std::filesystem::remove(folder / kRuntimeName, ignored);
  std::filesystem::create_symlink(SORVANE_ONNX_RUNTIME_LIBRARY, folder / kRuntimeName);
  write_models(folder, kind);
  std::ofstream(folder / grammar::kVersionFile) << kTestTag;
}

/// The tokenizer's own round trip of a sentence: what the copy decoder answers for it.
inline std::string round_trip(const std::string& sentence) {
  auto ids = test_tokenizer().encode(sentence, grammar::SpecialTokens::Omit).value();
  return test_tokenizer().decode(ids).value();
}

}  // namespace sorvane::testing
