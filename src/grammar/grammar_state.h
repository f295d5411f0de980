// The managed state of the grammar checker.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "base/poisonable_mutex.h"
#include "grammar/model_release.h"

namespace sorvane::grammar {

class GrammarEngine;

/// The engine slot's content: empty until the first check, emptied when the model is removed.
using EngineSlot = std::shared_ptr<GrammarEngine>;

/// Registered once at start. `model_dir` is the folder of the downloaded model, or the text of
/// the failure to resolve the data folder, which every command needing the folder answers.
/// `release` is the table of files this build downloads and checks.
class GrammarState {
 public:
  explicit GrammarState(std::variant<std::filesystem::path, std::string> model_dir,
                        GrammarRelease release = builtin_grammar_release())
      : model_dir_(std::move(model_dir)), release_(std::move(release)) {}

  const std::variant<std::filesystem::path, std::string>& model_dir() const { return model_dir_; }
  /// The model folder, or none when only the failure text is held.
  const std::filesystem::path* model_path() const { return std::get_if<std::filesystem::path>(&model_dir_); }
  const GrammarRelease& release() const { return release_; }
  /// The engine slot. A job that fails while holding it leaves it poisoned, and every later
  /// check and removal refuses it.
  PoisonableMutex<EngineSlot>& engine() { return engine_; }
  /// True while a download runs.
  std::atomic<bool>& downloading() { return downloading_; }

 private:
  std::variant<std::filesystem::path, std::string> model_dir_;
  GrammarRelease release_;
  PoisonableMutex<EngineSlot> engine_;
  std::atomic<bool> downloading_{false};
};

}  // namespace sorvane::grammar
