// The managed state of the grammar checker.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace sorvane::grammar {

class GrammarEngine;

/// Registered once at start. `model_dir` is the folder of the downloaded model, or the text of
/// the failure to resolve the data folder, which every command needing the folder answers.
/// The engine slot stays empty until the first check and is emptied when the model is removed.
class GrammarState {
 public:
  explicit GrammarState(std::variant<std::filesystem::path, std::string> model_dir)
      : model_dir_(std::move(model_dir)) {}

  const std::variant<std::filesystem::path, std::string>& model_dir() const { return model_dir_; }
  std::mutex& engine_mutex() { return engine_mutex_; }
  /// Guarded by engine_mutex().
  std::shared_ptr<GrammarEngine>& engine() { return engine_; }
  std::atomic<bool>& downloading() { return downloading_; }

 private:
  std::variant<std::filesystem::path, std::string> model_dir_;
  std::mutex engine_mutex_;
  std::shared_ptr<GrammarEngine> engine_;
  std::atomic<bool> downloading_{false};
};

}  // namespace sorvane::grammar
