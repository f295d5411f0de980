// Platform services for tests and the headless entry: scripted dialogs, recorded events,
// window calls and launched addresses, and data folders that can be made to fail.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/app_context.h"
#include "main/dispatcher.h"
#include "main/state_registry.h"

namespace sorvane::testing {

/// Answers each dialog from a queue of scripted answers (none = cancel).
class ScriptedDialogs : public Dialogs {
 public:
  std::optional<std::string> open_file(std::string_view title, const std::optional<std::string>& start_dir,
                                       const std::vector<FileFilter>& filters) override;
  std::optional<std::string> save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                       std::string_view file_name) override;
  std::optional<std::string> pick_folder(std::string_view title) override;
  bool confirm(std::string_view title, std::string_view message) override;

  void push_answer(std::optional<std::string> path);
  void push_confirm(bool yes);
  /// The titles of the dialogs shown, in order ("save: Export PDF", "confirm: ...").
  std::vector<std::string> shown();

 private:
  std::optional<std::string> next();
  std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::deque<bool> confirms_;
  std::vector<std::string> shown_;
};

class RecordingEvents : public EventSink {
 public:
  bool emit(std::string_view event, const OrderedJson& payload) override;
  std::vector<std::pair<std::string, OrderedJson>> events();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

class RecordingWindow : public WindowControl {
 public:
  Status close() override { return record("close"); }
  Status minimize() override { return record("minimize"); }
  Status toggle_maximize() override { return record("toggle_maximize"); }
  std::vector<std::string> calls();

 private:
  Status record(const char* call);
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingLauncher : public UriLauncher {
 public:
  Status launch(std::string_view uri) override;
  /// When set, launching fails with this text and records nothing.
  std::optional<std::string> fail_with;
  std::vector<std::string> launched();

 private:
  std::mutex mutex_;
  std::vector<std::string> launched_;
};

/// The XDG resolver, or one that fails with "unknown path" when `fail_data_dir` is set.
class TestPaths : public PathResolver {
 public:
  bool fail_data_dir = false;
  Result<std::filesystem::path> local_data_dir() const override;
};

class FakeAppContext : public AppContext {
 public:
  Dialogs& dialogs() override { return dialogs_; }
  EventSink& events() override { return events_; }
  WindowControl& window() override { return window_; }
  UriLauncher& launcher() override { return launcher_; }
  const PathResolver& paths() override { return paths_; }
  const PublishEndpoints& publish_endpoints() override { return publish_endpoints_; }
  const git::GitEndpoints& git_endpoints() override { return git_endpoints_; }
  const grammar::GrammarRelease& grammar_release() override { return grammar_release_; }

  ScriptedDialogs dialogs_;
  RecordingEvents events_;
  RecordingWindow window_;
  RecordingLauncher launcher_;
  TestPaths paths_;
  /// The real services until a test points them at its peers.
  PublishEndpoints publish_endpoints_;
  git::GitEndpoints git_endpoints_;
  /// This build's release until a test points it at its own.
  grammar::GrammarRelease grammar_release_ = grammar::builtin_grammar_release();
};

/// A settled reply as a test sees it.
struct Settled {
  bool ok = false;
  OrderedJson value;
};

/// The real dispatcher with fake platform services and the managed state of a real start-up
/// (setup_app_state against the current environment's folders).
class HeadlessApp {
 public:
  HeadlessApp();
  /// The same, with the platform services prepared by `prepare` before the start-up runs.
  explicit HeadlessApp(const std::function<void(FakeAppContext&)>& prepare);
  /// Sends one request and waits for its answer; "Command {} not found" for unknown names.
  Settled call(std::string cmd, Json args = Json::object(), std::optional<std::string> window = "main");

  FakeAppContext app;
  StateRegistry registry;
};

}  // namespace sorvane::testing
