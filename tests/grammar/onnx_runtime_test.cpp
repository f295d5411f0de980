// The runtime layer against the real ONNX Runtime library: loading it, refusing what is not
// it, and the once-per-process result.
#include "grammar/onnx_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "grammar/grammar_engine.h"
#include "grammar/model_folder_fixture.h"
#include "support/temp_home.h"

namespace sorvane::grammar {
namespace {

namespace fsys = std::filesystem;

TEST(OnnxRuntimeTest, TheRealLibraryLoadsAndNamesItsRelease) {
  auto runtime = OnnxRuntime::load_onnx_runtime(SORVANE_ONNX_RUNTIME_LIBRARY, kGrammarEnvironment);
  ASSERT_TRUE(runtime) << runtime.error();
  EXPECT_FALSE((*runtime)->version().empty());

  // A tensor goes in and comes back out with its shape and values.
  const std::int64_t shape[] = {1, 2, 3};
  const float values[] = {0.5f, -1, 2, 3, NAN, 5};
  auto tensor = (*runtime)->float_tensor(shape, values);
  ASSERT_TRUE(tensor) << tensor.error();
  auto view = (*runtime)->read_float_tensor(*tensor);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->shape, (std::vector<std::int64_t>{1, 2, 3}));
  ASSERT_EQ(view->values.size(), 6u);
  EXPECT_EQ(view->values[5], 5);
  EXPECT_TRUE(std::isnan(view->values[4]));

  // An int64 tensor is not read as floats, and a shape that does not match its values is refused.
  const std::int64_t ids[] = {1, 2};
  const std::int64_t row[] = {1, 2};
  auto int_tensor = (*runtime)->int64_tensor(row, ids);
  ASSERT_TRUE(int_tensor);
  EXPECT_NE((*runtime)->read_float_tensor(*int_tensor).error().find("32-bit floats"), std::string::npos);
  const std::int64_t wrong[] = {1, 3};
  EXPECT_FALSE((*runtime)->int64_tensor(wrong, ids));
}

TEST(OnnxRuntimeTest, WhatIsNotTheRuntimeIsRefusedWithTheLoadersReason) {
  testing::TempHome home;
  auto text_file = home.path() / "not-a-library.so";
  std::ofstream(text_file) << "this is text";
  auto fifo = home.path() / "fifo.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fsys::path library;
    std::string cause;
  } cases[] = {
      {home.path() / "missing.so", "No such file or directory"},
      {text_file, "file too short"},
      {home.path(), "is not a regular file"},
      {fifo, "is not a regular file"},  // never opened: that would wait for a writer
      {"/usr/lib/x86_64-linux-gnu/libz.so.1", "undefined symbol: OrtGetApiBase"},
      {SORVANE_NO_RUNTIME_TABLE_LIBRARY, "the library offers no interface table of version 24 (it is release 1.9.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library.string());
    // Each load stands for a fresh process: its own once.
    OnnxRuntimeOnce once;
    auto loaded = once.get(c.library);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().rfind("could not load ONNX Runtime from " + c.library.string() + ": ", 0), 0u)
        << loaded.error();
    EXPECT_NE(loaded.error().find(c.cause), std::string::npos) << loaded.error();
  }
}

TEST(OnnxRuntimeTest, TheFirstResultStaysForTheProcess) {
  testing::TempHome home;
  OnnxRuntimeOnce failed;
  auto first = failed.get(home.path() / "missing.so");
  ASSERT_FALSE(first);
  // Also once the right library is named, the stored failure is the answer.
  auto later = failed.get(SORVANE_ONNX_RUNTIME_LIBRARY);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), first.error());

  OnnxRuntimeOnce loaded;
  auto good = loaded.get(SORVANE_ONNX_RUNTIME_LIBRARY);
  ASSERT_TRUE(good) << good.error();
  auto again = loaded.get(home.path() / "missing.so");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *good);
}

TEST(OnnxRuntimeTest, SessionsOfMissingBrokenAndOddFilesFailWithTheFileName) {
  testing::TempHome home;
  auto runtime = OnnxRuntime::load_onnx_runtime(SORVANE_ONNX_RUNTIME_LIBRARY, kGrammarEnvironment).value();
  auto folder = home.path() / "model";
  fsys::create_directories(folder / kDecoderFile);  // a folder where the decoder should be
  std::ofstream(folder / kEncoderFile) << std::string(4096, '\x7f');
  ASSERT_EQ(::mkfifo((folder / "tokenizer.onnx").c_str(), 0600), 0);

  auto missing = load_grammar_session(*runtime, home.path() / "nowhere", kEncoderFile);
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()), "grammar checker: could not load encoder_model.onnx: File at `" +
                                            (home.path() / "nowhere" / kEncoderFile).string() + "` does not exist");

  auto corrupted = load_grammar_session(*runtime, folder, kEncoderFile);
  ASSERT_FALSE(corrupted);
  EXPECT_EQ(to_string(corrupted.error()).rfind("grammar checker: could not load encoder_model.onnx: ", 0), 0u);
  EXPECT_GT(to_string(corrupted.error()).size(), std::string("grammar checker: could not load encoder_model.onnx: ").size());

  auto directory = load_grammar_session(*runtime, folder, kDecoderFile);
  ASSERT_FALSE(directory);
  EXPECT_NE(to_string(directory.error()).find("is not a regular file"), std::string::npos);
  auto fifo = load_grammar_session(*runtime, folder, "tokenizer.onnx");
  ASSERT_FALSE(fifo);
  EXPECT_NE(to_string(fifo.error()).find("is not a regular file"), std::string::npos);
}

TEST(OnnxRuntimeTest, ARealModelRunsAndBadNamesAreTheRuntimesError) {
  testing::TempHome home;
  auto runtime = OnnxRuntime::load_onnx_runtime(SORVANE_ONNX_RUNTIME_LIBRARY, kGrammarEnvironment).value();
  testing::write_models(home.path(), {.kind = "copy", .skip = 0});
  auto encoder = load_grammar_session(*runtime, home.path(), kEncoderFile);
  ASSERT_TRUE(encoder) << to_string(encoder.error());
  const std::int64_t shape[] = {1, 3};
  const std::int64_t ids[] = {7, 8, 9};
  const std::int64_t ones[] = {1, 1, 1};
  auto input = runtime->int64_tensor(shape, ids).value();
  auto mask = runtime->int64_tensor(shape, ones).value();
  const OnnxValue* inputs[] = {&input, &mask};
  const char* names[] = {"input_ids", "attention_mask"};
  const char* outputs[] = {"last_hidden_state"};
  auto ran = encoder->run(names, inputs, outputs);
  ASSERT_TRUE(ran) << ran.error();
  auto hidden = runtime->read_float_tensor((*ran)[0]).value();
  EXPECT_EQ(hidden.shape, (std::vector<std::int64_t>{1, 3, 1}));
  EXPECT_EQ(std::vector<float>(hidden.values.begin(), hidden.values.end()), (std::vector<float>{7, 8, 9}));

  const char* wrong_input[] = {"ids", "attention_mask"};
  auto bad_input = encoder->run(wrong_input, inputs, outputs);
  ASSERT_FALSE(bad_input);
  EXPECT_NE(bad_input.error().find("ids"), std::string::npos) << bad_input.error();
  const char* wrong_output[] = {"hidden"};
  auto bad_output = encoder->run(names, inputs, wrong_output);
  ASSERT_FALSE(bad_output);
  EXPECT_NE(bad_output.error().find("hidden"), std::string::npos) << bad_output.error();
}

TEST(OnnxRuntimeTest, SessionThreadsFollowTheProcessorsUpToFour) {
  const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {16, 4}};
  for (auto [processors, threads] : cases) EXPECT_EQ(grammar_session_threads(processors), threads) << processors;
}

}  // namespace
}  // namespace sorvane::grammar
