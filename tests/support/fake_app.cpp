#include "support/fake_app.h"

#include <future>

#include "git/git_state.h"
#include "main/app.h"
#include "main/authorized_paths.h"
#include "main/command_bridge.h"
#include "main/command_groups.h"

namespace sorvane::testing {

std::optional<std::string> ScriptedDialogs::next() {
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::open_file(std::string_view title, const std::optional<std::string>&,
                                                      const std::vector<FileFilter>&) {
  std::lock_guard lock(mutex_);
  shown_.push_back("open: " + std::string(title));
  return next();
}

std::optional<std::string> ScriptedDialogs::save_file(std::string_view title, const std::vector<FileFilter>&,
                                                      std::string_view) {
  std::lock_guard lock(mutex_);
  shown_.push_back("save: " + std::string(title));
  return next();
}

std::optional<std::string> ScriptedDialogs::pick_folder(std::string_view title) {
  std::lock_guard lock(mutex_);
  shown_.push_back("folder: " + std::string(title));
  return next();
}

bool ScriptedDialogs::confirm(std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  shown_.push_back("confirm: " + std::string(message));
  if (confirms_.empty()) return false;
  bool yes = confirms_.front();
  confirms_.pop_front();
  return yes;
}

void ScriptedDialogs::push_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(path));
}

void ScriptedDialogs::push_confirm(bool yes) {
  std::lock_guard lock(mutex_);
  confirms_.push_back(yes);
}

std::vector<std::string> ScriptedDialogs::shown() {
  std::lock_guard lock(mutex_);
  return shown_;
}

bool RecordingEvents::emit(std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
  return true;
}

std::vector<std::pair<std::string, OrderedJson>> RecordingEvents::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

Status RecordingWindow::record(const char* call) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(call);
  return {};
}

std::vector<std::string> RecordingWindow::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

Status RecordingLauncher::launch(std::string_view uri) {
  std::lock_guard lock(mutex_);
  if (fail_with) return fail(*fail_with);
  launched_.emplace_back(uri);
  return {};
}

std::vector<std::string> RecordingLauncher::launched() {
  std::lock_guard lock(mutex_);
  return launched_;
}

Result<std::filesystem::path> TestPaths::local_data_dir() const {
  if (fail_data_dir) return fail(kUnknownPath);
  return PathResolver::local_data_dir();
}

HeadlessApp::HeadlessApp() : HeadlessApp([](FakeAppContext&) {}) {}

HeadlessApp::HeadlessApp(const std::function<void(FakeAppContext&)>& prepare) {
  prepare(app);
  registry.manage(std::make_unique<AuthorizedPaths>());
  registry.manage(std::make_unique<git::GitState>());
  setup_app_state(app, registry);
}

Settled HeadlessApp::call(std::string cmd, Json args, std::optional<std::string> window) {
  std::promise<Settled> settled;
  auto answer = settled.get_future();
  Request request{std::move(cmd), std::move(args),
                  window ? std::optional<WindowRef>(WindowRef{*window}) : std::nullopt,
                  Responder([&settled](bool ok, const OrderedJson& value) { settled.set_value({ok, value}); })};
  std::string name = request.cmd;
  Responder responder = request.responder;
  // The program's own entry, which leaves tasks running after it returns.
  if (!invoke_handler(std::move(request), app, registry)) responder.reject(OrderedJson(command_not_found(name)));
  return answer.get();
}

}  // namespace sorvane::testing
