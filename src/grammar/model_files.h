// The files of the grammar model in its folder: whether they make an installation, the status
// the page shows, and removing them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "grammar/grammar_state.h"

namespace sorvane::grammar {

/// The error of a grammar command whose engine slot was left by a thread that failed in it.
inline AppError grammar_engine_crashed() { return AppError::grammar("the grammar engine crashed earlier; restart Sorvane"); }

/// The refusal to run model files that a build without digests cannot have checked.
inline AppError grammar_model_unchecked() {
  return AppError::grammar("this build of Sorvane has no checksums for the grammar model, so it is not loaded");
}

/// The answer of grammar_status, grammar_download and grammar_remove.
struct GrammarStatus {
  bool supported = false;
  bool installed = false;
  bool downloading = false;
  std::uint64_t download_bytes = 0;
  bool update_available = false;
  std::uint64_t missing_bytes = 0;
  /// The build names a release to download from, with the digests to check it by. A build
  /// without them can use a model put in place by other means but never downloads one.
  bool model_source_configured = true;
  /// The model folder holds `version.txt` or a file of the table: something that removing the
  /// model deletes, whether or not it makes an installation this build can use.
  bool model_files_present = false;

  bool operator==(const GrammarStatus&) const = default;
};

/// {supported, installed, downloading, downloadBytes, updateAvailable, missingBytes,
/// modelSourceConfigured, modelFilesPresent}, in order.
OrderedJson to_json(const GrammarStatus& status);

/// "could not {step}: {cause}" as a grammar error.
AppError grammar_step_error(std::string_view step, std::string_view cause);

/// Whether `version.txt` holds the release's tag (white space around it aside) and every file of
/// the table is a regular file (links followed). Sizes and digests are not read; a release
/// without digests (a build given none) has no installation, since its files are never loaded.
bool grammar_model_installed(const std::filesystem::path& folder, const GrammarRelease& release);

/// The status of the folder as it stands now. Never fails.
GrammarStatus grammar_model_status(GrammarState& state);

/// Empties the engine slot (waiting for a running check), then deletes the model folder with
/// everything in it, and answers the status after.
Result<GrammarStatus, AppError> grammar_remove(GrammarState& state);

}  // namespace sorvane::grammar
