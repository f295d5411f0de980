// Dialog answers read from a file instead of asked of a person, so that end-to-end tests can
// drive the flows behind the open, save and folder dialogs. Only offered while WebDriver
// automation is on (see options_from_environment).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/poisonable_mutex.h"
#include "main/app_context.h"

namespace sorvane::shell {

/// Names the file of queued answers (honoured only together with automation).
inline constexpr const char* kDialogAnswersVariable = "SORVANE_DIALOG_ANSWERS";

/// Each dialog takes the first line of the answers file and removes it: a path for the file
/// and folder dialogs, "yes" for a confirmation; "cancel" or an empty line, and an empty or
/// missing file, answer as if the dialog had been cancelled.
class ScriptedDialogs final : public Dialogs {
 public:
  explicit ScriptedDialogs(std::filesystem::path answers) : answers_(std::in_place, std::move(answers)) {}

  std::optional<std::string> open_file(std::string_view title, const std::optional<std::string>& start_dir,
                                       const std::vector<FileFilter>& filters) override;
  std::optional<std::string> save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                       std::string_view file_name) override;
  std::optional<std::string> pick_folder(std::string_view title) override;
  bool confirm(std::string_view title, std::string_view message) override;

 private:
  std::optional<std::string> next_answer(std::string_view title);

  // The answers file, read and rewritten by one dialog at a time.
  PoisonableMutex<std::filesystem::path> answers_;
};

}  // namespace sorvane::shell
