// Loading tokenizer files: what a broken, hostile or unusual file answers, and the API that the
// grammar engine calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "grammar/tokenizer.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane::grammar {
namespace {

using nlohmann::json;

// A small SentencePiece-style tokenizer: every letter a piece, a few words, "</s>" added.
json small_tokenizer() {
  json vocab = json::array({{"<pad>", 0.0}, {"</s>", 0.0}, {"<unk>", 0.0}, {"\u2581", -2.0}, {"\u2581the", -3.0},
                            {"\u2581fix", -4.0}, {"\u2581grammar", -4.5}, {":", -5.0}});
  for (char c = 'a'; c <= 'z'; ++c) vocab.push_back({std::string(1, c), -8.0});
  json metaspace = {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}, {"split", true}};
  return {{"version", "1.0"},
          {"added_tokens", json::array({{{"id", 1}, {"content", "</s>"}, {"special", true}, {"normalized", false}}})},
          {"normalizer", {{"type", "Lowercase"}}},
          {"pre_tokenizer", {{"type", "Sequence"}, {"pretokenizers", json::array({{{"type", "WhitespaceSplit"}}, metaspace})}}},
          {"post_processor",
           {{"type", "TemplateProcessing"},
            {"single", json::array({{{"Sequence", {{"id", "A"}, {"type_id", 0}}}}, {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}})},
            {"special_tokens", {{"</s>", {{"id", "</s>"}, {"ids", {1}}, {"tokens", {"</s>"}}}}}}}},
          {"decoder", metaspace},
          {"model", {{"type", "Unigram"}, {"unk_id", 2}, {"vocab", vocab}}}};
}

Tokenizer parsed(const json& file) {
  auto tokenizer = Tokenizer::parse(file.dump());
  EXPECT_TRUE(tokenizer.ok()) << tokenizer.error();
  return std::move(tokenizer).value();
}

TEST(TokenizerTest, encodes_a_prompt_with_the_end_token_and_decodes_it_without) {
  Tokenizer tokenizer = parsed(small_tokenizer());
  auto ids = tokenizer.encode("Fix the grammar: xq");
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::uint32_t>{5, 4, 6, 7, 3, 8 + 'x' - 'a', 8 + 'q' - 'a', 1}));
  auto plain = tokenizer.encode("Fix the grammar: xq", SpecialTokens::Omit);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->size(), ids->size() - 1);
  auto text = tokenizer.decode(*ids);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "fix the grammar: xq");
  EXPECT_EQ(*tokenizer.decode(*ids, SpecialTokensInOutput::Keep), "fix the grammar: xq</s>");
  EXPECT_EQ(tokenizer.token_to_id("</s>"), 1u);
  EXPECT_EQ(tokenizer.token_to_id("\u2581the"), 4u);
  EXPECT_FALSE(tokenizer.token_to_id("nothing"));
}

TEST(TokenizerTest, passes_over_ids_that_name_no_token) {
  Tokenizer tokenizer = parsed(small_tokenizer());
  std::vector<std::uint32_t> ids = {4, 999999, 4294967295u, 5};
  EXPECT_EQ(*tokenizer.decode(ids), "the fix");
  EXPECT_EQ(*tokenizer.decode(std::vector<std::uint32_t>{}), "");
}

TEST(TokenizerTest, refuses_text_that_is_not_utf8) {
  Tokenizer tokenizer = parsed(small_tokenizer());
  for (std::string text : {"\xff", "ab\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    auto ids = tokenizer.encode(text);
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error(), "the text is not valid UTF-8");
  }
}

TEST(TokenizerTest, an_unknown_piece_without_an_unknown_token_is_an_error_not_a_guess) {
  json file = small_tokenizer();
  file["model"].erase("unk_id");
  Tokenizer tokenizer = parsed(file);
  EXPECT_TRUE(tokenizer.encode("the").ok());
  auto ids = tokenizer.encode("the 7");
  ASSERT_FALSE(ids.ok());
  EXPECT_NE(ids.error().find("unknown"), std::string::npos) << ids.error();
}

TEST(TokenizerTest, encodes_the_same_on_several_threads) {
  Tokenizer tokenizer = parsed(small_tokenizer());
  std::string text = "fix the grammar: the quick brown fox jumps over the lazy dog";
  auto expected = *tokenizer.encode(text);
  std::vector<std::thread> threads;
  std::atomic<int> differences{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (*tokenizer.encode(text) != expected) ++differences;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(differences, 0);
}

// Each broken file with the cause that loading answers: never a silent difference.
TEST(TokenizerTest, a_broken_file_is_a_clear_load_error) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    const char* cause;
  };
  std::vector<Case> cases = {
      {"unknown normalizer", [](json& f) { f["normalizer"] = {{"type", "Unheard"}}; }, "unknown normalizer type \"Unheard\""},
      {"unknown pre-tokenizer", [](json& f) { f["pre_tokenizer"]["pretokenizers"][1]["type"] = "UnicodeScripts"; },
       "unknown pre-tokenizer type \"UnicodeScripts\""},
      {"unknown model", [](json& f) { f["model"]["type"] = "Markov"; }, "unknown model type \"Markov\""},
      {"unknown decoder", [](json& f) { f["decoder"] = {{"type", "CTC"}}; }, "unknown decoder type \"CTC\""},
      {"unknown post-processor", [](json& f) { f["post_processor"]["type"] = "Wrap"; }, "unknown post-processor type \"Wrap\""},
      {"no model", [](json& f) { f.erase("model"); }, "the tokenizer file has no model"},
      {"typeless normalizer", [](json& f) { f["normalizer"] = json::object(); }, "the normalizer has no type"},
      {"empty vocabulary", [](json& f) { f["model"]["vocab"] = json::array(); }, "the Unigram vocabulary is empty"},
      {"unknown id beyond the vocabulary", [](json& f) { f["model"]["unk_id"] = 400; },
       "the Unigram unknown-token id is not in the vocabulary"},
      {"broken regex", [](json& f) { f["normalizer"] = {{"type", "Replace"}, {"pattern", {{"Regex", "(a"}}}, {"content", ""}}; },
       "invalid regular expression \"(a\": end pattern with unmatched parenthesis"},
      {"bad Base64 map", [](json& f) { f["normalizer"] = {{"type", "Precompiled"}, {"precompiled_charsmap", "!!"}}; },
       "the precompiled character map is not Base64: Invalid symbol 33, offset 0."},
      {"unknown split behavior",
       [](json& f) { f["pre_tokenizer"] = {{"type", "Punctuation"}, {"behavior", "Sideways"}}; },
       "unknown split behavior \"Sideways\""},
      {"undeclared template token",
       [](json& f) { f["post_processor"]["single"][1]["SpecialToken"]["id"] = "<s>"; },
       "the template's special token \"<s>\" is not declared"},
      {"wrong kind of flag", [](json& f) { f["added_tokens"][0]["special"] = "yes"; }, "\"special\" is not true or false"},
      {"huge padding", [](json& f) { f["padding"] = {{"strategy", {{"Fixed", 1ull << 40}}}}; },
       "the padding length is larger than 1048576"},
      {"deep nesting",
       [](json& f) {
         json n = {{"type", "Lowercase"}};
         for (int i = 0; i < 40; ++i) n = {{"type", "Sequence"}, {"normalizers", json::array({n})}};
         f["normalizer"] = n;
       },
       "the components nest more than 32 levels deep"},
  };
  for (const auto& c : cases) {
    json file = small_tokenizer();
    c.change(file);
    auto tokenizer = Tokenizer::parse(file.dump());
    ASSERT_FALSE(tokenizer.ok()) << c.what;
    EXPECT_EQ(tokenizer.error(), c.cause) << c.what;
  }
}

TEST(TokenizerTest, bpe_files_name_the_merge_that_is_wrong) {
  json file = {{"model", {{"type", "BPE"}, {"vocab", {{"a", 0}, {"b", 1}}}, {"merges", {"a b"}}}}};
  auto missing = Tokenizer::parse(file.dump());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "BPE merge token \"ab\" is not in the vocabulary");
  file["model"]["merges"] = {"a b c"};
  EXPECT_EQ(Tokenizer::parse(file.dump()).error(), "BPE merge 1 is not two tokens");
  file["model"]["merges"] = json::array();
  file["model"]["dropout"] = 0.1;
  EXPECT_EQ(Tokenizer::parse(file.dump()).error(), "BPE dropout is not supported: it makes encoding random");
}

TEST(TokenizerTest, text_that_is_not_json_names_the_parser_error) {
  for (std::string text : {"", "{", "[1,2]", "{\"model\": nul}", "\xff\xfe{}"}) {
    auto tokenizer = Tokenizer::parse(text);
    ASSERT_FALSE(tokenizer.ok()) << text;
    EXPECT_TRUE(tokenizer.error().starts_with("the tokenizer file is not valid JSON: ") ||
                tokenizer.error() == "the tokenizer file is not a JSON object")
        << tokenizer.error();
  }
}

TEST(TokenizerTest, loading_reads_only_a_regular_file_within_the_size_limit) {
  testing::TempHome home;
  auto file = home.path() / "tokenizer.json";
  testing::write_file(file, small_tokenizer().dump());
  EXPECT_TRUE(Tokenizer::load(file).ok());

  auto small = Tokenizer::load(file, 100);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error(), "the file is larger than 100 bytes");

  EXPECT_EQ(Tokenizer::load(home.path() / "missing.json").error(), "No such file or directory");

  // A FIFO is refused at once instead of blocking the worker.
  auto fifo = home.path() / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(Tokenizer::load(fifo).ok());
  EXPECT_FALSE(Tokenizer::load(home.path()).ok());

  // A symbolic link swapped in for the file is not followed.
  auto link = home.path() / "link.json";
  std::filesystem::create_symlink(file, link);
  EXPECT_FALSE(Tokenizer::load(link).ok());
}

TEST(TokenizerTest, truncation_keeps_room_for_the_special_tokens) {
  json file = small_tokenizer();
  file["truncation"] = {{"max_length", 4}, {"strategy", "LongestFirst"}, {"direction", "Right"}, {"stride", 0}};
  Tokenizer right = parsed(file);
  EXPECT_EQ(*right.encode("the fix grammar the fix"), (std::vector<std::uint32_t>{4, 5, 6, 1}));
  file["truncation"]["direction"] = "Left";
  Tokenizer left = parsed(file);
  EXPECT_EQ(*left.encode("the fix grammar the fix"), (std::vector<std::uint32_t>{6, 4, 5, 1}));
  file["padding"] = {{"strategy", {{"Fixed", 6}}}, {"direction", "Right"}, {"pad_id", 0}, {"pad_token", "<pad>"}};
  Tokenizer padded = parsed(file);
  EXPECT_EQ(*padded.encode("the"), (std::vector<std::uint32_t>{4, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace sorvane::grammar
