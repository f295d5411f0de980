#include "grammar/grammar_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.h"
#include "grammar/model_files.h"

namespace sorvane::grammar {

namespace {

constexpr const char* kEncoderInputs[] = {"input_ids", "attention_mask"};
constexpr const char* kEncoderOutputs[] = {"last_hidden_state"};
constexpr const char* kDecoderInputs[] = {"decoder_input_ids", "encoder_hidden_states", "encoder_attention_mask"};
constexpr const char* kDecoderOutputs[] = {"logits"};

AppError step_error(std::string_view step, std::string_view cause) {
  return AppError::grammar(std::string(step) + ": " + std::string(cause));
}

std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

int grammar_session_threads(unsigned processors) {
  if (processors == 0 || processors >= 4) return 4;
  return static_cast<int>(processors);
}

Result<OnnxSession, AppError> load_grammar_session(const OnnxRuntime& runtime, const std::filesystem::path& folder,
                                                   std::string_view file) {
  auto failed = [&](std::string_view cause) {
    return fail(AppError::grammar("could not load " + std::string(file) + ": " + std::string(cause)));
  };
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  SessionSettings settings;
  settings.intra_op_threads = grammar_session_threads(online > 0 ? static_cast<unsigned>(online) : 0);
  auto path = folder / file;
  std::error_code error;
  auto kind = std::filesystem::status(path, error).type();
  if (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::none) {
    return failed("File at `" + path.string() + "` does not exist");
  }
  // The runtime reads the whole file; anything but a regular file (a FIFO) could hold it forever.
  if (kind != std::filesystem::file_type::regular) return failed("File at `" + path.string() + "` is not a regular file");
  auto session = runtime.create_session(path, settings);
  if (!session) return failed(session.error());
  return std::move(session).value();
}

Result<std::unique_ptr<GrammarEngine>, AppError> load_grammar_engine(const std::filesystem::path& folder,
                                                                     const GrammarRelease& release,
                                                                     OnnxRuntimeOnce& runtime) {
  const GrammarFile* library = release.runtime_file();
  if (!library) return fail(AppError::grammar("the grammar checker isn't available on this computer"));
  // Files this build could not have checked (placed by hand) are not run, the library least.
  if (!release.verifiable()) {
    return fail(grammar_model_unchecked());
  }
  auto loaded = runtime.get(folder / library->name);
  if (!loaded) return fail(AppError::grammar(loaded.error()));
  const OnnxRuntime& onnx = **loaded;

  auto tokenizer = Tokenizer::load(folder / kTokenizerFile);
  if (!tokenizer) return fail(AppError::grammar("could not load the tokenizer: " + tokenizer.error()));
  auto encoder = TRY(load_grammar_session(onnx, folder, kEncoderFile));
  auto decoder = TRY(load_grammar_session(onnx, folder, kDecoderFile));
  return std::make_unique<GrammarEngine>(onnx, std::move(tokenizer).value(), std::move(encoder),
                                         std::move(decoder));
}

std::size_t decoder_step_limit(std::size_t input_tokens) {
  // Written to stay clear of overflow for any count: the limit is reached long before.
  if (input_tokens >= 120) return 255;
  return std::min<std::size_t>(2 * input_tokens + 15, 255);
}

std::uint32_t pick_next_token(std::span<const float> scores) {
  float best = -std::numeric_limits<float>::infinity();
  for (float score : scores) {
    if (score > best) best = score;  // false for NaN, so NaN never wins
  }
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] == best) return static_cast<std::uint32_t>(i);
  }
  return 0;
}

Result<std::uint32_t, AppError> run_decoder_step(const GrammarEngine& engine, const DecoderContext& context,
                                                 std::span<const std::int64_t> ids) {
  const OnnxRuntime& onnx = *engine.runtime;
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(ids.size())};
  auto input_ids = onnx.int64_tensor(shape, ids);
  if (!input_ids) return fail(step_error("decoder input", input_ids.error()));
  const OnnxValue* inputs[] = {&*input_ids, &context.hidden_states, &context.attention_mask};
  auto outputs = engine.decoder.run(kDecoderInputs, inputs, kDecoderOutputs);
  if (!outputs) return fail(step_error("run the decoder", outputs.error()));
  auto logits = onnx.read_float_tensor((*outputs)[0]);
  if (!logits) return fail(step_error("read the decoder output", logits.error()));
  if (logits->shape.empty()) return fail(AppError::grammar("the decoder returned no logits"));
  std::int64_t vocabulary = logits->shape.back();
  if (vocabulary <= 0 || static_cast<std::uint64_t>(vocabulary) > logits->values.size()) {
    return fail(AppError::grammar("the decoder returned no logits"));
  }
  return pick_next_token(logits->values.last(static_cast<std::size_t>(vocabulary)));
}

AppError detokenize_error(std::string_view cause) { return step_error("detokenize", cause); }

Result<std::string, AppError> run_grammar_model(const GrammarEngine& engine, std::string_view sentence) {
  if (!utf8::is_valid(sentence)) return fail(step_error("tokenize", "the sentence is not valid UTF-8"));
  if (scalar_count(sentence) > kLongestSentence || utf8::trim(sentence).empty()) return std::string(sentence);
  const OnnxRuntime& onnx = *engine.runtime;

  std::string prompt(kInstructionPrefix);
  prompt += sentence;
  auto tokens = engine.tokenizer.encode(prompt, SpecialTokens::Add);
  if (!tokens) return fail(step_error("tokenize", tokens.error()));
  const std::size_t n = tokens->size();
  std::vector<std::int64_t> ids(tokens->begin(), tokens->end());
  std::vector<std::int64_t> ones(n, 1);
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(n)};

  auto input_ids = onnx.int64_tensor(shape, ids);
  if (!input_ids) return fail(step_error("encoder input", input_ids.error()));
  auto mask = onnx.int64_tensor(shape, ones);
  if (!mask) return fail(step_error("encoder input", mask.error()));
  const OnnxValue* encoder_inputs[] = {&*input_ids, &*mask};
  auto encoded = engine.encoder.run(kEncoderInputs, encoder_inputs, kEncoderOutputs);
  if (!encoded) return fail(step_error("run the encoder", encoded.error()));
  auto hidden = onnx.read_float_tensor((*encoded)[0]);
  if (!hidden) return fail(step_error("read the encoder output", hidden.error()));
  DecoderContext context;
  {
    auto states = onnx.float_tensor(hidden->shape, hidden->values);
    if (!states) return fail(step_error("decoder input", states.error()));
    auto decoder_mask = onnx.int64_tensor(shape, ones);
    if (!decoder_mask) return fail(step_error("decoder input", decoder_mask.error()));
    context.hidden_states = std::move(states).value();
    context.attention_mask = std::move(decoder_mask).value();
  }
  encoded->clear();  // the copy above is all the decoder needs

  const std::size_t limit = decoder_step_limit(n);
  std::vector<std::int64_t> generated{kDecoderStartToken};
  generated.reserve(limit + 2);
  bool ended = false;
  for (std::size_t step = 0;; ++step) {
    auto next = TRY(run_decoder_step(engine, context, generated));
    if (next == kEndToken) {
      ended = true;
      break;
    }
    generated.push_back(next);
    if (step == limit) break;
  }
  // An answer the step limit cut off is the front of a sentence: offered as a correction it would
  // delete the rest, so the sentence stands as it was written.
  if (!ended) return std::string(sentence);

  std::vector<std::uint32_t> answer;
  answer.reserve(generated.size() - 1);
  for (auto it = generated.begin() + 1; it != generated.end(); ++it) answer.push_back(static_cast<std::uint32_t>(*it));
  auto text = engine.tokenizer.decode(answer, SpecialTokensInOutput::Skip);
  if (!text) return fail(detokenize_error(text.error()));
  return std::move(text).value();
}

}  // namespace sorvane::grammar
