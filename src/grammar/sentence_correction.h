// The core's grammar check: a list of sentences in, the model's text for each out, in order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/result.h"
#include "base/task_runtime.h"
#include "grammar/grammar_state.h"
#include "grammar/onnx_runtime.h"

namespace sorvane::grammar {

/// The most sentences one call takes.
inline constexpr std::size_t kMostSentences = 2000;

/// The job of one check, run on a blocking worker: holds the engine slot for the whole list,
/// loads the engine when the slot is empty, and corrects every sentence in order. The first
/// failure is the answer; a failure that escapes as an exception leaves the slot poisoned.
Result<std::vector<std::string>, AppError> grammar_correct_blocking(const std::filesystem::path& folder,
                                                                    const GrammarRelease& release,
                                                                    const std::vector<std::string>& sentences,
                                                                    PoisonableMutex<EngineSlot>& slot,
                                                                    OnnxRuntimeOnce& runtime);

/// Checks the limits and the installation, then runs `grammar_correct_blocking` as one job on
/// `tasks`' blocking pool and waits for it. Called from a task, never from the command thread.
Result<std::vector<std::string>, AppError> grammar_correct(GrammarState& state, const std::vector<std::string>& sentences,
                                                           TaskRuntime& tasks,
                                                           OnnxRuntimeOnce& runtime = process_onnx_runtime());

}  // namespace sorvane::grammar
