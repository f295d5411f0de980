#include "main/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "base/capability_fs.h"
#include "git/git_state.h"
#include "grammar/grammar_state.h"
#include "library/workspace_state.h"
#include "main/authorized_paths.h"
#include "main/command_groups.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "statistics/statistics_service.h"

namespace sorvane {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

template <class T>
void register_or_die(StateRegistry& registry, std::unique_ptr<T> value, const char* type_name) {
  if (!registry.manage(std::move(value))) fatal(std::string("state of type ") + type_name + " is already managed");
}

// Runs build_context on a thread with an 8 MiB stack and waits for it.
AppConfig build_context_on_big_stack() {
  struct Job {
    std::optional<AppConfig> config;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* job = static_cast<Job*>(arg);
        try {
          job->config = build_context();
        } catch (...) {
          job->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.failed || !job.config) {
    std::fprintf(stderr, "the generated configuration failed during creation\n");
    std::exit(101);
  }
  return std::move(*job.config);
}

}  // namespace

bool invoke_handler(Request request, AppContext& app, StateRegistry& registry) {
  Dispatcher dispatcher(command_table(), registry, app);
  return dispatcher.invoke(std::move(request));
}

void setup_app_state(AppContext& app, StateRegistry& registry) {
  try {
    std::thread(remove_retired_credentials).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }

  // The data folder is resolved anew for each service; nothing is created here.
  using statistics::StatisticsError;
  using statistics::StatisticsService;
  if (auto dir = app.paths().local_data_dir()) {
    registry.manage(std::make_unique<StatisticsService>(*dir / "statistics", app.statistics_options()));
  } else {
    registry.manage(std::make_unique<StatisticsService>(
        StatisticsError::io(statistics::kResolveDataDirOperation, dir.error())));
  }

  if (auto dir = app.paths().local_data_dir()) {
    auto file = *dir / "workspaces.json";
    auto recent = library::read_recent_folders(file);
    registry.manage(std::make_unique<library::WorkspaceState>(file, std::move(recent)));
  } else {
    registry.manage(std::make_unique<library::WorkspaceState>(std::nullopt, std::vector<std::string>{}));
  }

  if (auto dir = app.paths().local_data_dir()) {
    registry.manage(std::make_unique<grammar::GrammarState>(*dir / "grammar", app.grammar_release()));
  } else {
    registry.manage(std::make_unique<grammar::GrammarState>(dir.error(), app.grammar_release()));
  }
}

int app_main(Shell& shell) {
  // Every picked file stays open for the run, so allow as many descriptors as the system does.
  fs::raise_open_file_limit();
  fs::ignore_file_size_signal();
  install_secret_store(make_secret_service_store());
  shell.add_plugin(ShellPlugin::Dialog);
  shell.add_plugin(ShellPlugin::Opener);
  register_or_die(shell.registry(), std::make_unique<AuthorizedPaths>(), "AuthorizedPaths");
  register_or_die(shell.registry(), std::make_unique<git::GitState>(), "GitState");
  shell.set_invoke_handler(&invoke_handler);
  shell.set_setup(&setup_app_state);
  AppConfig config = build_context_on_big_stack();
  if (auto status = shell.run(config); !status) fatal("error while running Sorvane: " + status.error());
  return 0;
}

}  // namespace sorvane
