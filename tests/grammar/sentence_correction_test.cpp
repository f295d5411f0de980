// Sentence correction with the real ONNX Runtime and tiny generated models: the greedy loop,
// its limits, the engine's loading and failures, the engine lock and the command itself.
#include "grammar/sentence_correction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "grammar/grammar_engine.h"
#include "grammar/model_files.h"
#include "grammar/model_folder_fixture.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane::grammar {
namespace {

namespace fsys = std::filesystem;
using testing::ModelKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(GreedyDecodingTest, TheNextTokenIsTheLowestIndexOfTheGreatestScore) {
  struct Case {
    std::vector<float> scores;
    std::uint32_t token;
  } cases[] = {
      {{0.1f, 0.9f, 0.3f}, 1},
      {{0.5f, 0.9f, 0.9f}, 1},       // a tie goes to the lower id
      {{kNaN, 0.2f, kNaN, 0.7f}, 3},  // NaN never wins
      {{kNaN, kNaN}, 0},              // nothing but NaN: token 0
      {{-kInf, -kInf, 2}, 2},
      {{-kInf, -kInf}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_next_token(c.scores), c.token) << ::testing::PrintToString(c.scores);
}

TEST(GreedyDecodingTest, TheStepLimitGrowsWithTheInputUpTo255) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 15}, {3, 21}, {119, 253}, {120, 255}, {5000, 255},
                                                       {std::numeric_limits<std::size_t>::max(), 255}};
  for (auto [n, limit] : cases) EXPECT_EQ(decoder_step_limit(n), limit) << n;
}

class SentenceCorrectionTest : public ::testing::Test {
 protected:
  fsys::path folder() const { return home.path() / "grammar"; }
  GrammarState& state() { return *state_; }

  std::unique_ptr<GrammarEngine> engine(const ModelKind& kind = {}) {
    testing::install_model(folder(), kind);
    OnnxRuntimeOnce& once = process_onnx_runtime();
    auto loaded = load_grammar_engine(folder(), release, once);
    EXPECT_TRUE(loaded) << to_string(loaded.error());
    return loaded ? std::move(loaded).value() : nullptr;
  }

  Result<std::vector<std::string>, AppError> correct(const std::vector<std::string>& sentences,
                                                     OnnxRuntimeOnce& runtime = process_onnx_runtime()) {
    return grammar_correct(state(), sentences, tasks, runtime);
  }

  testing::TempHome home;
  GrammarRelease release = testing::engine_release();
  std::unique_ptr<GrammarState> state_ = std::make_unique<GrammarState>(home.path() / "grammar", release);
  TaskRuntime tasks;
};

TEST_F(SentenceCorrectionTest, TheModelsTextComesBackForEachSentence) {
  auto copy = engine();
  ASSERT_TRUE(copy);
  for (std::string sentence : {"The cat sat on the mat.", "  Leading space stays out of the answer?", "élan, naïve café"}) {
    auto answer = run_grammar_model(*copy, sentence);
    ASSERT_TRUE(answer) << to_string(answer.error());
    EXPECT_EQ(*answer, testing::round_trip(sentence));
  }
}

TEST_F(SentenceCorrectionTest, AReplacedTokenIsTheCorrection) {
  auto& tokenizer = testing::test_tokenizer();
  auto ids = tokenizer.encode("The cat sat.", SpecialTokens::Omit).value();
  ASSERT_GE(ids.size(), 2u);
  auto other = tokenizer.encode("dog", SpecialTokens::Omit).value();
  auto mapped = engine({.map = {{ids[1], other[0]}}});
  ASSERT_TRUE(mapped);
  auto expected_ids = ids;
  expected_ids[1] = other[0];
  EXPECT_EQ(run_grammar_model(*mapped, "The cat sat.").value(), tokenizer.decode(expected_ids).value());
}

TEST_F(SentenceCorrectionTest, LongBlankAndEndingSentences) {
  auto& tokenizer = testing::test_tokenizer();
  auto prompt_tokens = [&](const std::string& sentence) {
    return tokenizer.encode(std::string(kInstructionPrefix) + sentence, SpecialTokens::Add).value();
  };
  // A thousand scalar values go to the model, whatever their bytes; one more comes back as sent.
  // The copy model started at the sentence's last token answers that token alone, so its answer
  // shows that the model ran.
  std::string thousand;
  for (int i = 0; i < 500; ++i) thousand += i % 2 ? "é" : "b";
  thousand += std::string(500, 'c');
  const auto ids = prompt_tokens(thousand);
  ASSERT_GE(ids.size(), 3u);
  auto last_token = engine({.kind = "copy", .skip = static_cast<int>(ids.size()) - 2});
  ASSERT_TRUE(last_token);
  auto answer_of = [&](const std::string& sentence) { return run_grammar_model(*last_token, sentence).value(); };
  EXPECT_EQ(answer_of(thousand), tokenizer.decode(std::vector<std::uint32_t>{ids[ids.size() - 2]}).value());
  EXPECT_EQ(answer_of(thousand + "é"), thousand + "é");
  for (std::string blank : {"", "   ", "\u00a0\u2003\t\n"}) EXPECT_EQ(answer_of(blank), blank);

  // The end token as the first choice answers the empty text.
  auto ending = engine({.kind = "copy", .skip = 2000});
  EXPECT_EQ(run_grammar_model(*ending, "Anything at all.").value(), "");
}

TEST_F(SentenceCorrectionTest, AnAnswerTheStepLimitCutsOffLeavesTheSentenceAsWritten) {
  // Offered as a correction, the front of an answer would delete the rest of the sentence.
  auto& tokenizer = testing::test_tokenizer();
  const std::uint32_t a = tokenizer.encode("a", SpecialTokens::Omit).value().back();
  auto never_ends = engine({.kind = "constant", .token = a});
  ASSERT_TRUE(never_ends);
  for (std::string sentence : {"Go.", "The cat sat on the mat."}) {
    EXPECT_EQ(run_grammar_model(*never_ends, sentence).value(), sentence);
  }

  // From 120 input tokens on the limit is 255. The copy model that corrects "a" to "an" answers a
  // sentence of 255 tokens within it; with 256 its answer is cut off and the sentence stands.
  auto repeated = [](const std::string& word, int n) {
    std::string text = word;
    for (int i = 1; i < n; ++i) text += " " + word;
    return text;
  };
  const auto an = tokenizer.encode("an", SpecialTokens::Omit).value();
  ASSERT_EQ(an.size(), 1u);
  ASSERT_EQ(tokenizer.encode(repeated("a", 255), SpecialTokens::Omit).value().size(), 255u);
  ASSERT_EQ(tokenizer.encode(repeated("a", 256), SpecialTokens::Omit).value().size(), 256u);
  auto corrects_a = engine({.map = {{a, an[0]}}});
  ASSERT_TRUE(corrects_a);
  EXPECT_EQ(run_grammar_model(*corrects_a, repeated("a", 255)).value(), repeated("an", 255));
  EXPECT_EQ(run_grammar_model(*corrects_a, repeated("a", 256)).value(), repeated("a", 256));
}

TEST_F(SentenceCorrectionTest, ModelsThatBreakTheInterfaceFailTheSentenceByStep) {
  struct Case {
    const char* kind;
    std::string error;
  } cases[] = {
      {"renamed-input", "grammar checker: run the encoder: "},
      {"renamed-output", "grammar checker: run the decoder: "},
      {"int-logits", "grammar checker: read the decoder output: the tensor does not hold 32-bit floats"},
      {"scalar-logits", "grammar checker: the decoder returned no logits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto broken = engine({.kind = c.kind});
    ASSERT_TRUE(broken);
    auto answer = run_grammar_model(*broken, "A sentence.");
    ASSERT_FALSE(answer);
    EXPECT_EQ(to_string(answer.error()).rfind(c.error, 0), 0u) << to_string(answer.error());
  }
  // Equal scores everywhere choose token 0 at every step: an answer that never ends, so the
  // sentence stands.
  auto ties = engine({.kind = "ties"});
  EXPECT_EQ(run_grammar_model(*ties, "A sentence.").value(), "A sentence.");
}

TEST_F(SentenceCorrectionTest, TheCommandChecksItsLimitsAndTheInstallationFirst) {
  std::vector<std::string> too_many(2001, "a.");
  EXPECT_EQ(to_string(correct(too_many).error()), "grammar checker: too much text at once (2001 sentences; the limit is 2000)");
  EXPECT_EQ(to_string(correct({"a."}).error()), "grammar checker: the grammar model is not downloaded");
  GrammarState unresolved(std::string("no data folder: HOME is not set"), release);
  EXPECT_EQ(to_string(grammar_correct(unresolved, {"a."}, tasks).error()), "grammar checker: no data folder: HOME is not set");

  testing::install_model(folder());
  // Another tag is an outdated model, not an installed one.
  std::ofstream(folder() / kVersionFile, std::ios::trunc) << "some-other-tag";
  EXPECT_EQ(to_string(correct({"a."}).error()), "grammar checker: the grammar model is not downloaded");
  std::ofstream(folder() / kVersionFile, std::ios::trunc) << testing::kTestTag;

  // An empty list loads the engine and answers an empty list; 2000 sentences are taken.
  auto empty = correct({});
  ASSERT_TRUE(empty) << to_string(empty.error());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(*state().engine().lock_ignoring_poison());
  std::vector<std::string> most;
  for (int i = 0; i < 2000; ++i) most.push_back(i % 3 ? "Go home." : "Stop, now!");
  auto answers = correct(most);
  ASSERT_TRUE(answers) << to_string(answers.error());
  ASSERT_EQ(answers->size(), 2000u);
  for (std::size_t i = 0; i < most.size(); ++i) ASSERT_EQ((*answers)[i], testing::round_trip(most[i])) << i;
}

TEST_F(SentenceCorrectionTest, OneFailingSentenceFailsTheWholeCall) {
  testing::install_model(folder());
  auto answers = correct({"One.", "Two.", "bad \xff byte", "Four.", "Five."});
  ASSERT_FALSE(answers);
  EXPECT_EQ(to_string(answers.error()), "grammar checker: tokenize: the sentence is not valid UTF-8");
  // The engine stays for the next call.
  EXPECT_EQ(correct({"One."}).value(), std::vector<std::string>{testing::round_trip("One.")});
}

TEST_F(SentenceCorrectionTest, ABrokenTokenizerOrModelIsRetriedOnTheNextCheck) {
  testing::install_model(folder());
  fsys::copy_file(folder() / kTokenizerFile, home.path() / "tokenizer.keep");
  std::ofstream(folder() / kTokenizerFile, std::ios::trunc) << "{\"model\": ";
  auto broken = correct({"One."});
  ASSERT_FALSE(broken);
  EXPECT_EQ(to_string(broken.error()).rfind("grammar checker: could not load the tokenizer: ", 0), 0u)
      << to_string(broken.error());
  EXPECT_FALSE(*state().engine().lock_ignoring_poison());

  fsys::copy_file(home.path() / "tokenizer.keep", folder() / kTokenizerFile, fsys::copy_options::overwrite_existing);
  fsys::copy_file(folder() / kDecoderFile, home.path() / "decoder.keep");
  std::ofstream(folder() / kDecoderFile, std::ios::trunc) << "not a model";
  auto model = correct({"One."});
  ASSERT_FALSE(model);
  EXPECT_EQ(to_string(model.error()).rfind("grammar checker: could not load decoder_model.onnx: ", 0), 0u)
      << to_string(model.error());

  fsys::copy_file(home.path() / "decoder.keep", folder() / kDecoderFile, fsys::copy_options::overwrite_existing);
  EXPECT_EQ(correct({"One."}).value(), std::vector<std::string>{testing::round_trip("One.")});
}

TEST_F(SentenceCorrectionTest, ARuntimeThatFailedToLoadStaysFailedAfterANewDownload) {
  testing::install_model(folder());
  fsys::remove(folder() / testing::kRuntimeName);
  std::ofstream(folder() / testing::kRuntimeName) << "not a library";
  OnnxRuntimeOnce this_process;
  auto first = correct({"One."}, this_process);
  ASSERT_FALSE(first);
  const std::string expected = "grammar checker: could not load ONNX Runtime from " +
                               (folder() / testing::kRuntimeName).string() + ": ";
  EXPECT_EQ(to_string(first.error()).rfind(expected, 0), 0u) << to_string(first.error());

  // Removed and installed again with the right library: the process keeps its failure.
  ASSERT_TRUE(grammar_remove(state()));
  testing::install_model(folder());
  auto later = correct({"One."}, this_process);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), first.error());
}

TEST_F(SentenceCorrectionTest, RemovingAndInstallingAgainBuildsAFreshEngine) {
  testing::install_model(folder());
  ASSERT_TRUE(correct({"One."}));
  const GrammarEngine* first = state().engine().lock_ignoring_poison()->get();
  ASSERT_TRUE(first);
  auto removed = grammar_remove(state());
  ASSERT_TRUE(removed);
  EXPECT_FALSE(*state().engine().lock_ignoring_poison());
  EXPECT_EQ(to_string(correct({"One."}).error()), "grammar checker: the grammar model is not downloaded");

  auto& tokenizer = testing::test_tokenizer();
  auto ids = tokenizer.encode("One.", SpecialTokens::Omit).value();
  auto other = tokenizer.encode("Two", SpecialTokens::Omit).value();
  testing::install_model(folder(), {.map = {{ids[0], other[0]}}});
  auto again = correct({"One."});
  ASSERT_TRUE(again) << to_string(again.error());
  // The new files are read: the answer is the new model's.
  ids[0] = other[0];
  EXPECT_EQ(*again, std::vector<std::string>{tokenizer.decode(ids).value()});
}

TEST_F(SentenceCorrectionTest, ABuildWithoutChecksumsRunsNoModelPlacedByHand) {
  testing::install_model(folder());
  GrammarRelease unchecked = release;
  unchecked.grammar_files[3].sha256.clear();
  GrammarState own(folder(), unchecked);
  auto refused = grammar_correct(own, {"One."}, tasks);
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()),
            "grammar checker: this build of Sorvane has no checksums for the grammar model, so it is not loaded");
  // The status agrees with the checker: nothing is installed that could be checked with.
  EXPECT_FALSE(grammar_model_status(own).installed);
  EXPECT_TRUE(grammar_model_status(own).model_files_present);
}

TEST_F(SentenceCorrectionTest, AnAbandonedEngineLockRefusesEveryLaterCheckAndRemoval) {
  testing::install_model(folder());
  state().engine().lock_ignoring_poison().poison();
  EXPECT_EQ(to_string(correct({"One."}).error()), "grammar checker: the grammar engine crashed earlier; restart Sorvane");
  EXPECT_EQ(to_string(grammar_remove(state()).error()),
            "grammar checker: the grammar engine crashed earlier; restart Sorvane");
  EXPECT_TRUE(fsys::exists(folder() / kEncoderFile));
}

TEST_F(SentenceCorrectionTest, OverlappingChecksRunOneAfterTheOtherAndEachGetsItsAnswers) {
  testing::install_model(folder());
  std::vector<std::vector<std::string>> lists(4);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (int j = 0; j < 40; ++j) lists[i].push_back("Check " + std::to_string(i) + " sentence " + std::to_string(j) + ".");
  }
  std::vector<std::future<Result<std::vector<std::string>, AppError>>> running;
  for (const auto& list : lists) running.push_back(std::async(std::launch::async, [&] { return correct(list); }));
  for (std::size_t i = 0; i < lists.size(); ++i) {
    auto answers = running[i].get();
    ASSERT_TRUE(answers) << to_string(answers.error());
    ASSERT_EQ(answers->size(), lists[i].size());
    for (std::size_t j = 0; j < lists[i].size(); ++j) EXPECT_EQ((*answers)[j], testing::round_trip(lists[i][j]));
  }
}

TEST_F(SentenceCorrectionTest, ARemovalDuringACheckNeverCutsItShort) {
  testing::install_model(folder());
  ASSERT_TRUE(correct({"Warm up."}));
  std::vector<std::string> many(600, "A sentence that takes a few steps to copy.");
  std::atomic<int> order{0};
  int check_ended = 0, removal_ended = 0;
  auto check = std::async(std::launch::async, [&] {
    auto answers = correct(many);
    check_ended = ++order;
    return answers;
  });
  auto removal = std::async(std::launch::async, [&] {
    auto status = grammar_remove(state());
    removal_ended = ++order;
    return status;
  });
  auto answers = check.get();
  auto removed = removal.get();
  ASSERT_TRUE(removed) << to_string(removed.error());
  // Either the removal came first and the check found the files gone, or the check ran whole
  // and the removal waited for it: never a partial answer, never a crash.
  if (answers) {
    ASSERT_EQ(answers->size(), many.size());
    EXPECT_EQ(answers->back(), testing::round_trip(many.back()));
    EXPECT_LT(check_ended, removal_ended);
  } else {
    // Refused before it started, or it found the files gone when it took the engine.
    const std::string error = to_string(answers.error());
    EXPECT_TRUE(error == "grammar checker: the grammar model is not downloaded" ||
                error.find("could not load") != std::string::npos)
        << error;
  }
  EXPECT_FALSE(fsys::exists(folder()));
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The address sanitizer holds up to 256 MiB of freed memory back before reusing it.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAllowedGrowthKiB = 320 * 1024;
#else
constexpr long kAllowedGrowthKiB = 4 * 1024;
#endif

TEST_F(SentenceCorrectionTest, MemoryStaysBoundedOverManyChecks) {
  testing::install_model(folder());
  std::vector<std::string> batch;
  for (int i = 0; i < 20; ++i) batch.push_back("Sentence " + std::to_string(i) + " here.");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(correct(batch));
  long settled = resident_kib();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(correct(batch));
  long after = resident_kib();
  // Every step's logits alone weigh 128 KiB a position: keeping them, or any tensor of a step,
  // would add far more than this over these two hundred sentences.
  EXPECT_LT(after - settled, kAllowedGrowthKiB) << settled << " KiB before, " << after << " KiB after";
}

// The command through the dispatcher, as the page sends it.
TEST(GrammarCorrectCommandTest, TheCommandCorrectsThroughTheDispatcher) {
  testing::TempHome home;
  GrammarRelease release = testing::engine_release();
  testing::HeadlessApp app([&](testing::FakeAppContext& context) { context.grammar_release_ = release; });
  auto* grammar = app.registry.get<GrammarState>();
  ASSERT_TRUE(grammar && grammar->model_path());
  const fsys::path folder = *grammar->model_path();

  auto not_yet = app.call("grammar_correct", Json{{"sentences", Json::array({"One."})}});
  ASSERT_FALSE(not_yet.ok);
  EXPECT_EQ(not_yet.value, "grammar checker: the grammar model is not downloaded");

  testing::install_model(folder);
  auto status = app.call("grammar_status", Json::object());
  ASSERT_TRUE(status.ok);
  EXPECT_TRUE(status.value["installed"].get<bool>());
  auto answered = app.call("grammar_correct", Json{{"sentences", Json::array({"One cat.", "", "One cat."})}});
  ASSERT_TRUE(answered.ok) << answered.value.dump();
  EXPECT_EQ(answered.value, OrderedJson::array({testing::round_trip("One cat."), "", testing::round_trip("One cat.")}));

  auto wrong = app.call("grammar_correct", Json{{"sentences", "One."}});
  ASSERT_FALSE(wrong.ok);
  EXPECT_NE(wrong.value.get<std::string>().find("sentences"), std::string::npos);

  auto removed = app.call("grammar_remove", Json::object());
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  auto after = app.call("grammar_correct", Json{{"sentences", Json::array({"One."})}});
  EXPECT_EQ(after.value, "grammar checker: the grammar model is not downloaded");
}

}  // namespace
}  // namespace sorvane::grammar
