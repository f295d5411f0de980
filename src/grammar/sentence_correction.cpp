#include "grammar/sentence_correction.h"

#include "grammar/grammar_engine.h"
#include "grammar/model_files.h"

namespace sorvane::grammar {

Result<std::vector<std::string>, AppError> grammar_correct_blocking(const std::filesystem::path& folder,
                                                                    const GrammarRelease& release,
                                                                    const std::vector<std::string>& sentences,
                                                                    PoisonableMutex<EngineSlot>& slot,
                                                                    OnnxRuntimeOnce& runtime) {
  auto locked = slot.lock();
  if (locked.poisoned) return fail(grammar_engine_crashed());
  EngineSlot& engine = *locked.guard;
  if (!engine) {
    engine = TRY(load_grammar_engine(folder, release, runtime));
  }
  std::vector<std::string> answers;
  answers.reserve(sentences.size());
  for (const auto& sentence : sentences) {
    answers.push_back(TRY(run_grammar_model(*engine, sentence)));
  }
  return answers;
}

Result<std::vector<std::string>, AppError> grammar_correct(GrammarState& state, const std::vector<std::string>& sentences,
                                                           TaskRuntime& tasks, OnnxRuntimeOnce& runtime) {
  if (sentences.size() > kMostSentences) {
    return fail(AppError::grammar("too much text at once (" + std::to_string(sentences.size()) +
                                  " sentences; the limit is " + std::to_string(kMostSentences) + ")"));
  }
  const std::filesystem::path* folder = state.model_path();
  if (!folder) return fail(AppError::grammar(std::get<std::string>(state.model_dir())));
  // A model placed by hand in a build that cannot check it is refused for what it is.
  if (!state.release().grammar_files.empty() && !state.release().verifiable()) return fail(grammar_model_unchecked());
  if (!grammar_model_installed(*folder, state.release())) {
    return fail(AppError::grammar("the grammar model is not downloaded"));
  }
  auto result = tasks.run_blocking([&, folder = *folder] {
    return grammar_correct_blocking(folder, state.release(), sentences, state.engine(), runtime);
  });
  if (!result) return fail(AppError::grammar("grammar worker failed: " + result.error()));
  return std::move(result).value();
}

}  // namespace sorvane::grammar
