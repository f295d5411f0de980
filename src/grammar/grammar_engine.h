// The grammar engine: the tokenizer and the encoder and decoder sessions of the downloaded
// model, and the greedy correction of one sentence with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"
#include "grammar/model_release.h"
#include "grammar/onnx_runtime.h"
#include "grammar/tokenizer.h"

namespace sorvane::grammar {

/// The instruction put in front of every sentence.
inline constexpr std::string_view kInstructionPrefix = "Fix the grammar: ";
/// Sentences longer than this many Unicode scalar values come back unchanged.
inline constexpr std::size_t kLongestSentence = 1000;
inline constexpr std::uint32_t kDecoderStartToken = 0;
inline constexpr std::uint32_t kEndToken = 1;

/// The model's tokenizer and its two sessions, built together and released together. The
/// runtime they belong to stays loaded after them.
class GrammarEngine {
 public:
  GrammarEngine(const OnnxRuntime& runtime, Tokenizer tokenizer, OnnxSession encoder, OnnxSession decoder)
      : runtime(&runtime), tokenizer(std::move(tokenizer)), encoder(std::move(encoder)), decoder(std::move(decoder)) {}

  const OnnxRuntime* runtime;
  Tokenizer tokenizer;
  OnnxSession encoder;
  OnnxSession decoder;
};

/// The intra-operator threads of a session for a machine that reports `processors` logical
/// processors: that number up to 4, and 4 when it reports none.
int grammar_session_threads(unsigned processors);

/// Creates the session of `file` in `folder` with the grammar settings. The error reads
/// "could not load {file}: {cause}".
Result<OnnxSession, AppError> load_grammar_session(const OnnxRuntime& runtime, const std::filesystem::path& folder,
                                                   std::string_view file);

/// Loads the runtime (once per process, through `runtime`), the tokenizer and both sessions of
/// the model in `folder`. The first failure ends the load and is answered as a grammar error.
Result<std::unique_ptr<GrammarEngine>, AppError> load_grammar_engine(const std::filesystem::path& folder,
                                                                     const GrammarRelease& release,
                                                                     OnnxRuntimeOnce& runtime);

/// The decoder's step limit for an input of `input_tokens` tokens: min(2n + 15, 255).
std::size_t decoder_step_limit(std::size_t input_tokens);

/// The token the decoder chooses from the scores of its last position: the lowest index of
/// the greatest score, NaN never winning; 0 when every score is NaN.
std::uint32_t pick_next_token(std::span<const float> scores);

/// The encoder's output of one sentence, shaped as the decoder takes it; built once per
/// sentence and shared by every decoder step.
struct DecoderContext {
  OnnxValue hidden_states;
  OnnxValue attention_mask;
};

/// One greedy decoder step: runs the decoder on `ids` (the tokens so far, start token first)
/// and answers the next token.
Result<std::uint32_t, AppError> run_decoder_step(const GrammarEngine& engine, const DecoderContext& context,
                                                 std::span<const std::int64_t> ids);

/// A decoding failure of the tokenizer as the grammar error "detokenize: {cause}".
AppError detokenize_error(std::string_view cause);

/// The model's text for one sentence, or the sentence itself when it is too long or blank or when
/// the model had not ended its answer by the step limit.
Result<std::string, AppError> run_grammar_model(const GrammarEngine& engine, std::string_view sentence);

}  // namespace sorvane::grammar
