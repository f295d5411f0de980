// Fetching the grammar release into the model folder, each file checked against its size and
// SHA-256 before it takes its name.
#pragma once

#include <cstdint>
#include <functional>

#include "base/app_error.h"
#include "base/result.h"
#include "grammar/grammar_state.h"
#include "grammar/model_files.h"

namespace sorvane::grammar {

/// Receives (received, total) as the download goes: bytes of every file so far, reused files
/// included, over the release's total.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

/// Bytes of one file between two progress reports.
inline constexpr std::uint64_t kProgressStep = 524288;

/// Downloads every file of the release that is not already in place with the right size and
/// digest, installs each after checking it, writes `version.txt` last and tidies the folder.
/// Only one download runs at a time; a second fails at once. Never installs a file that was
/// not checked, and never leaves the download flag set.
Result<GrammarStatus, AppError> grammar_download(GrammarState& state, const DownloadProgress& progress);

}  // namespace sorvane::grammar
