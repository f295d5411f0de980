#include "shell/scripted_dialogs.h"

#include <fstream>
#include <iostream>

#include "base/capability_fs.h"

namespace sorvane::shell {

std::optional<std::string> ScriptedDialogs::next_answer(std::string_view title) {
  auto answers = answers_.lock_ignoring_poison();
  std::string queued;
  // Only a regular file is read (and then rewritten): a FIFO here never holds a dialog's thread.
  if (auto text = fs::read_regular_file(*answers, fs::Follow::Yes, std::nullopt)) queued = std::move(*text);
  if (queued.empty()) {
    std::cerr << "sorvane: no scripted answer for the dialog \"" << title << "\"; cancelling it\n";
    return std::nullopt;
  }
  size_t end = queued.find('\n');
  std::string answer = queued.substr(0, end);
  {
    std::ofstream out(*answers, std::ios::binary | std::ios::trunc);
    if (end != std::string::npos) out << queued.substr(end + 1);
  }
  if (answer.empty() || answer == "cancel") return std::nullopt;
  return answer;
}

std::optional<std::string> ScriptedDialogs::open_file(std::string_view title, const std::optional<std::string>&,
                                                      const std::vector<FileFilter>&) {
  return next_answer(title);
}

std::optional<std::string> ScriptedDialogs::save_file(std::string_view title, const std::vector<FileFilter>&,
                                                      std::string_view) {
  return next_answer(title);
}

std::optional<std::string> ScriptedDialogs::pick_folder(std::string_view title) { return next_answer(title); }

bool ScriptedDialogs::confirm(std::string_view title, std::string_view) { return next_answer(title) == "yes"; }

}  // namespace sorvane::shell
