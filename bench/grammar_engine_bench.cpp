// The grammar engine with the real ONNX Runtime on a model of the published model's shape with
// random weights (written once into the build folder by make_random_grammar_model.py):
//   - DecoderStepOverhead/k: one greedy step as the check runs it (input tensor built, decoder
//     run, logits read, next token chosen) against the runtime's run alone on prepared inputs,
//     for k tokens generated so far. The difference is the engine's overhead.
//   - WorstCaseSentence: one sentence long enough for the step limit (255), which random
//     weights reach because they almost never choose the end token: 256 decoder runs with
//     prefixes of 1 to 256 tokens, the most work one sentence can cost.
//   - CopyModelSentence: the same loop on the tests' tiny copy model, where the runtime does
//     almost nothing and the engine's own cost shows.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "grammar/grammar_engine.h"

namespace {

namespace fsys = std::filesystem;
using namespace sorvane;
using namespace sorvane::grammar;

void run_python(const std::string& command) {
  int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
}

/// A model folder in the build folder, made once: the models by `maker`, the tests' tokenizer
/// and the real runtime.
fsys::path model_folder(const std::string& name, const std::string& maker_command) {
  fsys::path folder = fsys::path(SORVANE_BENCH_MODELS) / name;
  if (!fsys::exists(folder / "done")) {
    fsys::create_directories(folder);
    run_python(maker_command + " '" + folder.string() + "'");
    std::ofstream(folder / "done") << "";
  }
  fsys::copy_file(fsys::path(SORVANE_TOKENIZER_FIXTURES) / "t5_unigram.json", folder / kTokenizerFile,
                  fsys::copy_options::overwrite_existing);
  return folder;
}

GrammarRelease bench_release() {
  GrammarRelease release;
  release.model_tag = "bench";
  // Only the names are read once the files are in place.
  const std::string digest(64, '0');
  for (auto name : {kEncoderFile, kDecoderFile, kTokenizerFile}) release.grammar_files.push_back({std::string(name), digest, 1});
  release.grammar_files.push_back({"libonnxruntime.so.1", digest, 1});
  return release;
}

std::unique_ptr<GrammarEngine> load_engine(const fsys::path& folder) {
  std::error_code ignored;
  fsys::remove(folder / "libonnxruntime.so.1", ignored);
  fsys::create_symlink(SORVANE_ONNX_RUNTIME_LIBRARY, folder / "libonnxruntime.so.1");
  auto engine = load_grammar_engine(folder, bench_release(), process_onnx_runtime());
  if (!engine) {
    std::cerr << to_string(engine.error()) << "\n";
    std::exit(1);
  }
  return std::move(engine).value();
}

GrammarEngine& random_engine() {
  static auto* engine = load_engine(
                            model_folder("grammar-random", "/usr/bin/python3 '" SORVANE_RANDOM_MODEL_MAKER "'"))
                            .release();
  return *engine;
}

GrammarEngine& copy_engine() {
  static auto* engine =
      load_engine(model_folder("grammar-copy", "/usr/bin/python3 '" SORVANE_GRAMMAR_MODEL_MAKER "' --vocab 32100 --skip 4"))
          .release();
  return *engine;
}

/// The decoder's shared inputs for a sentence of `n` tokens, as the engine builds them.
DecoderContext context_for(GrammarEngine& engine, std::size_t n) {
  const OnnxRuntime& onnx = *engine.runtime;
  std::vector<std::int64_t> ids(n, 100), ones(n, 1);
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(n)};
  auto input = onnx.int64_tensor(shape, ids).value();
  auto mask = onnx.int64_tensor(shape, ones).value();
  const OnnxValue* inputs[] = {&input, &mask};
  const char* names[] = {"input_ids", "attention_mask"};
  const char* outputs[] = {"last_hidden_state"};
  auto encoded = engine.encoder.run(names, inputs, outputs).value();
  auto view = onnx.read_float_tensor(encoded[0]).value();
  DecoderContext context;
  context.hidden_states = onnx.float_tensor(view.shape, view.values).value();
  context.attention_mask = onnx.int64_tensor(shape, ones).value();
  return context;
}

std::vector<std::int64_t> prefix_of(std::int64_t k) {
  std::vector<std::int64_t> ids(static_cast<std::size_t>(k), 200);
  ids[0] = kDecoderStartToken;
  return ids;
}

// One greedy step as the check runs it and the runtime's run alone, taken in turns so that the
// machine's load falls on both alike; the counters give each one's mean and the difference.
void DecoderStepOverhead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto& engine = random_engine();
  auto context = context_for(engine, 64);
  auto ids = prefix_of(state.range(0));
  const std::int64_t shape[] = {1, state.range(0)};
  auto input = engine.runtime->int64_tensor(shape, ids).value();
  const OnnxValue* inputs[] = {&input, &context.hidden_states, &context.attention_mask};
  const char* names[] = {"decoder_input_ids", "encoder_hidden_states", "encoder_attention_mask"};
  const char* outputs[] = {"logits"};
  Clock::duration raw{}, step{}, own{};
  for (auto _ : state) {
    auto started = Clock::now();
    auto ran = engine.decoder.run(names, inputs, outputs);
    auto between = Clock::now();
    auto next = run_decoder_step(engine, context, ids);
    auto ended = Clock::now();
    if (!ran || !next) state.SkipWithError("the decoder failed");
    // The engine's own work around a run, timed alone: a loaded machine stretches the runs
    // (several threads) far more than this (one thread, no waiting).
    auto own_started = Clock::now();
    auto tensor = engine.runtime->int64_tensor(shape, ids);
    auto logits = engine.runtime->read_float_tensor((*ran)[0]);
    auto vocabulary = static_cast<std::size_t>(logits->shape.back());
    auto token = pick_next_token(logits->values.last(vocabulary));
    own += Clock::now() - own_started;
    raw += between - started;
    step += ended - between;
    benchmark::DoNotOptimize(token);
    benchmark::DoNotOptimize(tensor);
  }
  const double n = static_cast<double>(state.iterations());
  const double raw_ms = std::chrono::duration<double, std::milli>(raw).count() / n;
  const double step_ms = std::chrono::duration<double, std::milli>(step).count() / n;
  const double own_ms = std::chrono::duration<double, std::milli>(own).count() / n;
  state.counters["run_ms"] = raw_ms;
  state.counters["step_ms"] = step_ms;
  state.counters["overhead_pct"] = 100.0 * (step_ms - raw_ms) / raw_ms;
  state.counters["own_ms"] = own_ms;
  state.counters["own_pct"] = 100.0 * own_ms / raw_ms;
}

std::string long_sentence() {
  std::string sentence;
  for (int i = 0; i < 40; ++i) sentence += "their going too the store tomorow, ";
  return sentence.substr(0, 990) + ".";
}

void WorstCaseSentence(benchmark::State& state) {
  auto& engine = random_engine();
  auto sentence = long_sentence();
  auto tokens = engine.tokenizer.encode(std::string(kInstructionPrefix) + sentence).value().size();
  state.counters["input_tokens"] = static_cast<double>(tokens);
  for (auto _ : state) {
    auto answer = run_grammar_model(engine, sentence);
    if (!answer) state.SkipWithError(to_string(answer.error()).c_str());
    benchmark::DoNotOptimize(answer);
  }
}

void CopyModelSentence(benchmark::State& state) {
  auto& engine = copy_engine();
  const std::string sentence = "She go to school every days and she like it very much.";
  for (auto _ : state) {
    auto answer = run_grammar_model(engine, sentence);
    if (!answer) state.SkipWithError(to_string(answer.error()).c_str());
    benchmark::DoNotOptimize(answer);
  }
}

BENCHMARK(DecoderStepOverhead)->Arg(1)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WorstCaseSentence)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(CopyModelSentence)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
